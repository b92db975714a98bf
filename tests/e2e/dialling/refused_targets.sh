#!/usr/bin/env bash
# Runs the dialling-safety test in a network namespace of its own (a veth
# pair as the default route, so a datagram to any address would leave
# there) and captures every UDP datagram with tshark: none may go to a
# refused target; the control call to 10.9.9.2 must be seen.
# Usage: refused_targets.sh WITH_DISPLAY TEST_BINARY
with_display=$1 test_binary=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v tshark >/dev/null; then
  echo "SKIP: needs root, unshare and tshark for a private network namespace"; exit 77
fi
if [ "${1:-}" != "--inside" ]; then
  exec unshare --net --mount "$0" --inside "$@"
fi
shift
with_display=$1 test_binary=$2
dir=$(mktemp -d)
trap 'kill $capture 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
ip link set lo up
# A veth pair whose far end answers nothing: the gateway's address is
# fixed, so every datagram is sent (and captured) without waiting for ARP.
ip link add v0 type veth peer name v1 && ip link set v1 address 02:00:00:00:00:02 && ip link set v1 up && ip link set v0 up &&
  ip addr add 10.9.9.1/24 dev v0 &&
  ip neigh replace 10.9.9.2 lladdr 02:00:00:00:00:02 dev v0 nud permanent &&
  ip route add default via 10.9.9.2 dev v0 ||
  fail "cannot set up the namespace's interface"
# Names that resolve to addresses no call may go to.
printf '127.0.0.1 localhost\n::1 localhost\n0.0.2.88 zero.test\n224.0.0.1 mcast.test\n' >"$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts || fail "cannot give the namespace its own hosts file"
# Service (SRV) lookups ask a name server: one on loopback that is not
# there answers at once, and loopback is no leak.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf || fail "cannot give the namespace its own resolv.conf"

tshark -q -i any -f udp -w "$dir/udp.pcapng" >"$dir/tshark.log" 2>&1 &
capture=$!
for _ in $(seq 1 100); do grep -q "Capturing on" "$dir/tshark.log" && break; sleep 0.1; done
grep -q "Capturing on" "$dir/tshark.log" || { cat "$dir/tshark.log"; fail "tshark did not start"; }
sleep 0.5

"$with_display" "$test_binary"
tested=$?
sleep 1
kill -INT $capture; wait $capture 2>/dev/null

destinations=$(tshark -r "$dir/udp.pcapng" -T fields -e ip.dst -e ipv6.dst 2>/dev/null |
               tr '\t' '\n' | sed '/^$/d' | sort | uniq -c)
echo "UDP datagrams by destination:"; echo "$destinations"
grep -qw "10.9.9.2" <<<"$destinations" || fail "the control call was not captured"
unexpected=$(awk '{print $2}' <<<"$destinations" | grep -vx -e 10.9.9.2 -e '127\..*' -e '::1')
[ -z "$unexpected" ] || fail "datagrams left for: $unexpected"
[ "$tested" -eq 0 ] || fail "the test failed"
echo "ok"
