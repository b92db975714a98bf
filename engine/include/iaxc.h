/* Kalvane IAX2 engine: the public C interface.
 *
 * Plain C, usable from C and C++. Every function is safe to call from any
 * thread; the engine serialises them. Events reach the callback installed with
 * iaxc_set_event_callback() by value, in the order the engine produced them,
 * either on the processing thread or, for events a call into the engine
 * causes, on the calling thread. The engine never holds its lock while the
 * callback runs, so a callback may call back into the engine.
 */
#ifndef KALVANE_IAXC_H
#define KALVANE_IAXC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Audio modes for iaxc_initialize(). */
#define IAXC_AUDIO_SOUNDCARD 1
#define IAXC_AUDIO_FILE 2

/* The most call appearances iaxc_initialize() accepts. */
#define IAXC_MAX_CALLS 256

/* Event types. */
#define IAXC_EVENT_TEXT 1
#define IAXC_EVENT_LEVELS 2
#define IAXC_EVENT_STATE 3
#define IAXC_EVENT_NETSTAT 4
#define IAXC_EVENT_REGISTRATION 5
/* The sound devices changed: one was plugged in or removed, a default
 * changed, or the sound server went away and came back. It has no payload;
 * iaxc_audio_devices_get() gives the new list, in which the positions (the
 * ids) of the remaining devices may have moved. Sound that was on a device
 * that disappeared has moved to the default device already (a text event
 * says so), and moves back when the device returns. */
#define IAXC_EVENT_AUDIO_DEVICES 8

/* Text event message types (iaxc_ev_text.type). */
#define IAXC_TEXT_TYPE_STATUS 1
#define IAXC_TEXT_TYPE_NOTICE 2
#define IAXC_TEXT_TYPE_ERROR 3
#define IAXC_TEXT_TYPE_FATALERROR 4
#define IAXC_TEXT_TYPE_IAX 5

/* Call-state flag bits (iaxc_ev_call_state.state); none set: free. */
#define IAXC_CALL_STATE_FREE 0
#define IAXC_CALL_STATE_ACTIVE 0x02
#define IAXC_CALL_STATE_OUTGOING 0x04
#define IAXC_CALL_STATE_RINGING 0x08
#define IAXC_CALL_STATE_COMPLETE 0x10
#define IAXC_CALL_STATE_SELECTED 0x20
/* Every frame of the call after the set-up crosses the network encrypted
 * (AES-128); set from the moment the key is agreed. */
#define IAXC_CALL_STATE_ENCRYPTED 0x100
/* The call is a leg of the conference (iaxc_conference_join). */
#define IAXC_CALL_STATE_CONFERENCE 0x200
/* Put on hold here (iaxc_quelch) and not yet taken off (iaxc_unquelch). */
#define IAXC_CALL_STATE_HELD 0x400
/* The remote party put the call on hold (it sent QUELCH, not yet UNQUELCH). */
#define IAXC_CALL_STATE_HELD_BY_PEER 0x800

/* IAX2 audio format bits. */
#define IAXC_FORMAT_G723_1 0x0001
#define IAXC_FORMAT_GSM 0x0002
#define IAXC_FORMAT_ULAW 0x0004
#define IAXC_FORMAT_ALAW 0x0008
#define IAXC_FORMAT_G726 0x0010
#define IAXC_FORMAT_ADPCM 0x0020
#define IAXC_FORMAT_SLINEAR 0x0040
#define IAXC_FORMAT_LPC10 0x0080
#define IAXC_FORMAT_G729A 0x0100
#define IAXC_FORMAT_SPEEX 0x0200
#define IAXC_FORMAT_ILBC 0x0400
#define IAXC_FORMAT_G722 0x1000        /* wideband, 16 kHz */
#define IAXC_FORMAT_SLINEAR16 0x8000   /* 16-bit linear at 16 kHz */
#define IAXC_FORMAT_SPEEX16 0x20000000 /* Speex wideband; wire bit 33 */
#define IAXC_FORMAT_OPUS 0x40000000    /* Opus; wire bit 34 */
#define IAXC_FORMAT_MAX_AUDIO 0x0400   /* highest narrowband bit */

/* Filter mask bits (iaxc_set_filters). */
#define IAXC_FILTER_DENOISE 1
#define IAXC_FILTER_AGC 2
#define IAXC_FILTER_ECHO 4
#define IAXC_FILTER_AAGC 8
#define IAXC_FILTER_CN 16

/* Audio device capability bits (iaxc_audio_device.capabilities). */
#define IAXC_AD_INPUT 0x01
#define IAXC_AD_OUTPUT 0x02
#define IAXC_AD_RING 0x04
#define IAXC_AD_INPUT_DEFAULT 0x08
#define IAXC_AD_OUTPUT_DEFAULT 0x10
#define IAXC_AD_RING_DEFAULT 0x20

/* Registration replies (iaxc_ev_registration.reply). */
#define IAXC_REGISTRATION_REPLY_ACK 18
#define IAXC_REGISTRATION_REPLY_REJ 30
#define IAXC_REGISTRATION_REPLY_TIMEOUT 6

/* Registration flag bits (iaxc_ev_registration.flags). */
/* The server offered only plaintext authentication and got the password in
 * the clear (the account allows it). */
#define IAXC_REGISTRATION_FLAG_PLAINTEXT 0x01

/* Account security flags (iaxc_set_account_security): one encryption
 * policy, optionally with IAXC_SECURITY_NO_PLAINTEXT. */
#define IAXC_ENCRYPTION_OFF 0        /* never asks for encryption */
#define IAXC_ENCRYPTION_IF_OFFERED 1 /* asks; goes on in the clear if refused */
#define IAXC_ENCRYPTION_REQUIRED 2   /* a call that cannot be encrypted is refused */
#define IAXC_ENCRYPTION_MASK 0x03
/* Never send the password in the clear (implied by IAXC_ENCRYPTION_REQUIRED). */
#define IAXC_SECURITY_NO_PLAINTEXT 0x10

/* The longest text field, in bytes: a name, number, dial string, host, user
 * name, password or event text. Longer input is refused or cut. */
#define IAXC_MAX_FIELD 255
/* An event text field: the longest field and its terminating NUL. */
#define IAXC_EVENT_BUFSIZ (IAXC_MAX_FIELD + 1)

struct iaxc_ev_levels {
  float input; /* dB full scale; -99 or lower: no signal */
  float output;
};

struct iaxc_ev_text {
  int type;
  int callNo; /* -1 when the text concerns no call */
  char message[IAXC_EVENT_BUFSIZ];
};

struct iaxc_ev_call_state {
  int callNo;
  int state;
  int format;
  char remote[IAXC_EVENT_BUFSIZ];
  char remote_name[IAXC_EVENT_BUFSIZ];
  char local[IAXC_EVENT_BUFSIZ];
  char local_context[IAXC_EVENT_BUFSIZ];
};

struct iaxc_netstat {
  int jitter;  /* ms */
  int losspct; /* percent */
  int losscnt;
  int packets;
  int delay; /* ms */
  int dropped;
  int ooo; /* out of order */
};

struct iaxc_ev_netstats {
  int callNo;
  int rtt; /* ms */
  struct iaxc_netstat local;
  struct iaxc_netstat remote;
};

struct iaxc_ev_registration {
  int id;
  int reply;
  int msgcount;
  int flags; /* IAXC_REGISTRATION_FLAG_* */
};

typedef struct iaxc_event_struct {
  struct iaxc_event_struct *next; /* engine queue link; never valid in a copy */
  int type;
  union {
    struct iaxc_ev_levels levels;
    struct iaxc_ev_text text;
    struct iaxc_ev_call_state call;
    struct iaxc_ev_netstats netstats;
    struct iaxc_ev_registration reg;
  } ev;
} iaxc_event;

typedef int (*iaxc_event_callback_t)(iaxc_event e);

/* A sound to play. iaxc_play_sound() copies the record, not the samples:
 * the samples must stay valid until the sound has ended or been stopped. */
struct iaxc_sound {
  short *data;  /* signed 16-bit mono samples at 8000 per second */
  long len;     /* samples in one pass */
  int malloced; /* nonzero: the engine frees data when the sound ends */
  int channel;  /* 0 normal output, 1 ring device (set by the engine) */
  int repeat;   /* passes played after the first */
  long pos;     /* play position in the engine's copy */
  int id;       /* identifier returned by iaxc_play_sound */
  struct iaxc_sound *next;
};

struct iaxc_audio_device {
  const char *name; /* valid until the next device enumeration */
  long capabilities;
  int devID; /* equals the position in the device list */
};

/* Set-up and threads. */
void iaxc_set_preferred_source_udp_port(int port); /* before initialize; 0 any */
int iaxc_initialize(int audType, int nCalls);      /* 0 on success */
/* The UDP port the engine uses (another than the preferred one when that
 * was taken); 0 before iaxc_initialize. */
int iaxc_local_udp_port(void);
void iaxc_shutdown(void);
void iaxc_set_event_callback(iaxc_event_callback_t func);
int iaxc_start_processing_thread(void);
int iaxc_stop_processing_thread(void);
char *iaxc_version(char *ver); /* writes at most IAXC_EVENT_BUFSIZ bytes, returns ver */
void iaxc_millisleep(long ms);

/* Registration: returns the registration id, -1 on bad input. */
int iaxc_register(const char *user, const char *pass, const char *host);
int iaxc_unregister(int id);

/* Security of the account `user` at `host` (host as given to iaxc_register
 * or in the dial string, port included): `flags` is one IAXC_ENCRYPTION_*
 * value, optionally with IAXC_SECURITY_NO_PLAINTEXT. It applies to the
 * registrations and outgoing calls of that user at that host, and to
 * incoming calls from that host (or from the server a registration of that
 * account uses), which are challenged with `pass` when they ask for
 * encryption; NULL or "" for `pass` keeps the registration's password.
 * Accounts never named here: IAXC_ENCRYPTION_IF_OFFERED, plaintext allowed
 * with a warning once per account. Returns 0; -1 on bad input or before
 * iaxc_initialize(). */
int iaxc_set_account_security(const char *user, const char *pass, const char *host, int flags);

/* Calls. */
void iaxc_set_callerid(const char *name, const char *number);
/* Incoming calls are taken from the servers of the registered accounts and
 * from the peers called in this session. Nonzero also takes calls from any
 * other address, each after a call-token round trip that proves the
 * caller's address; 0 (the default) refuses them with a REJECT. Others get
 * no ringing either way until admitted. May be called before
 * iaxc_initialize(); the setting lasts until changed. */
void iaxc_set_accept_direct_calls(int accept);
int iaxc_call(const char *num); /* returns the appearance used, -1 on failure */
void iaxc_answer_call(int callNo);
void iaxc_reject_call(void);
/* Refuses the call ringing in at callNo, whether selected or not; nonzero
 * busy refuses it as "User busy" (cause 17) instead of "Call rejected". */
void iaxc_reject_call_number(int callNo, int busy);
int iaxc_select_call(int callNo); /* -1 selects none */
int iaxc_selected_call(void);
/* The registration (the id iaxc_register returned) whose server sent the
 * incoming call at callNo: among several registrations at that server the
 * one whose user name is the called number, else the first. -1 for a call
 * from a peer we are not registered with, an outgoing call or an appearance
 * that never held an incoming call. The answer stays after the call ends,
 * until the appearance takes another call. */
int iaxc_call_registration(int callNo);
void iaxc_dump_call(void);
int iaxc_quelch(int callNo, int MOH);
int iaxc_unquelch(int callNo);
int iaxc_blind_transfer_call(int callNo, const char *number);

/* Conference. Joins the answered call at callNo with the selected call
 * (answered too): from then on each remote party hears the other and the
 * microphone, and the speaker plays both; every call keeps its own codec
 * and rate. A call on hold is taken off hold first. More calls join the same
 * way. The conference plays while one of its calls is selected: selecting
 * one of its calls keeps it, selecting any other call (or -1) ends it, its
 * calls staying up unselected, neither sending nor hearing. Putting a leg
 * on hold (iaxc_quelch), hanging it up or iaxc_conference_leave() takes it
 * out; a selected leg taken out hands the selection to another leg, and
 * when one call is left it is an ordinary selected call. The legs carry
 * IAXC_CALL_STATE_CONFERENCE in their state events. Returns 0; -1 when
 * either call is not answered or callNo is the selected call. */
int iaxc_conference_join(int callNo);
/* Takes the call at callNo out of the conference; it stays up, selected
 * only when it is the last one left. Returns 0; -1 when it is not a leg. */
int iaxc_conference_leave(int callNo);
/* Writes up to max appearance numbers of the conference's legs to calls
 * (calls may be NULL when max is 0); returns how many legs there are, 0
 * without a conference. */
int iaxc_conference_calls(int *calls, int max);

/* Recording. Writes the call at callNo, both directions, to a new WAV file
 * at path (replaced if it exists): 16-bit stereo at the call's audio rate,
 * the left channel what the call is sent (the microphone; in a conference
 * the other legs too), the right what its remote party sends. Audio is
 * written while the call plays (not while it is held or unselected) until
 * iaxc_record_stop() or the end of the call. The file's header is kept up
 * to date as it grows, so a killed program leaves a whole, playable file.
 * Returns 0; -1 when there is no call at callNo or the file cannot be
 * created (an IAXC_TEXT_TYPE_ERROR text says why). */
int iaxc_record_start(int callNo, const char *path);
/* Ends the recording of callNo and closes its file; -1 when none runs. */
int iaxc_record_stop(int callNo);
/* 1 while callNo is being recorded, else 0. */
int iaxc_record_active(int callNo);
void iaxc_send_dtmf(char digit);

/* Audio. */
void iaxc_set_silence_threshold(float thr);
void iaxc_set_audio_output(int mode);   /* 1: received audio silenced */
int iaxc_input_level_set(float level);  /* 0.0 .. 1.0 */
int iaxc_output_level_set(float level); /* 0.0 .. 1.0 */
float iaxc_input_level_get(void);
float iaxc_output_level_get(void);
int iaxc_get_filters(void);
void iaxc_set_filters(int filters);
void iaxc_set_formats(int preferred, int allowed);
void iaxc_set_speex_settings(int decode_enhance, float quality, int bitrate, int vbr, int abr,
                             int complexity);

/* Devices: the list stays owned by the engine. */
int iaxc_audio_devices_get(struct iaxc_audio_device **devs, int *nDevs, int *input, int *output,
                           int *ring);
int iaxc_audio_devices_set(int input, int output, int ring);

/* Sounds. */
int iaxc_play_sound(struct iaxc_sound *sound, int ring);
int iaxc_stop_sound(int id);

/* Sound check, with or without a call. While it runs the sound runs, so
 * that level events report the selected input's microphone, and the engine
 * keeps the first `samples` of the microphone (signed 16-bit mono at 8000
 * per second, as a call would send it: after the input level and the
 * filters; 0 keeps none). Starting again starts afresh. Returns 0; -1
 * without an engine, or when samples is negative or above ten minutes'. */
int iaxc_mic_check_start(long samples);
/* Copies up to max of the kept samples (those recorded so far), oldest
 * first, to out; returns how many. */
long iaxc_mic_check_take(short *out, long max);
/* Ends the check; the kept samples stay for iaxc_mic_check_take(). */
void iaxc_mic_check_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* KALVANE_IAXC_H */
