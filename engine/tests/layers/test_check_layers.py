"""The layer check: the engine as it is keeps the rule, and every kind of
crossing planted in a scratch tree is found."""
import os
import pathlib
import tempfile
import unittest

import check_layers

ENGINE = pathlib.Path(os.environ.get("ENGINE_DIR", pathlib.Path(__file__).parents[2]))


def scratch(files):
    """A scratch engine tree: {relative path: text}."""
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        p = pathlib.Path(root.name, path)
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    return root


class EngineKeepsItsLayers(unittest.TestCase):
    def test_no_crossing_in_the_engine(self):
        self.assertEqual(check_layers.crossings(ENGINE), [])

    def test_each_layer_links_what_its_sources_include(self):
        self.assertEqual(list(check_layers.link_mismatches(ENGINE)), [])

    def test_every_layer_folder_is_checked(self):
        for layer in check_layers.ALLOWED:
            self.assertTrue((ENGINE / layer).is_dir(), layer)


class CrossingsAreFound(unittest.TestCase):
    CASES = [
        # (file, text, crossing expected)
        ("session/call.h", '#include "media/media_engine.h"\n', True),
        ("session/call.h", '#include "iaxc.h"\n', True),
        ("audio/queue.h", '#include "media/frame.h"\n', True),
        ("media/engine.cpp", '#include "audio/audio_driver.h"\n', True),
        ("media/engine.cpp", '  #  include "iaxc.h"\n', True),
        ("protocol/frame.h", '#include "transport/address.h"\n', True),
        ("transport/socket.cpp", '#include "tests/support/fault_filter.h"\n', True),
        ("sound/driver.h", '#include "protocol/clock.h"\n', True),
        ("media/codec.cpp", '#include "nowhere.h"\n', True),
        ("api/iaxc.cpp", '#include "iaxc.h"\n#include "kalvane_version.h"\n', False),
        ("api/engine.h", '#include "media/media_engine.h"\n#include "audio/audio_driver.h"\n', False),
        ("session/call.h", '#include "protocol/frame.h"\n#include "transport/address.h"\n', False),
        ("media/codec.cpp", "#include <iaxc.h>\n", True),
        ("audio/pulse.cpp", "#include <media/frame.h>\n", True),
        ("media/codec.cpp", '#include "sound/frame.h"\n#include <speex/speex.h>\n', False),
        ("audio/driver.cpp", '// #include "media/frame.h" is not an include\n', False),
    ]

    def test_includes(self):
        for path, text, crossing in self.CASES:
            with self.subTest(path=path, text=text):
                with scratch({path: text}) as root:
                    found = check_layers.crossings(root)
                self.assertEqual(len(found), 1 if crossing else 0, found)
                if crossing:
                    self.assertIn(pathlib.Path(path).name, found[0])

    def test_same_folder_include_is_the_layer_itself(self):
        files = {"media/codec.h": "", "media/codec.cpp": '#include "codec.h"\n'}
        with scratch(files) as root:
            self.assertEqual(check_layers.crossings(root), [])

    def test_links(self):
        cases = [
            ("media", "iaxc_layer(media SOURCES a.cpp LAYERS iaxc_sound iaxc_audio)", 1),
            ("session", "iaxc_layer(session\n  SOURCES a.cpp\n  LAYERS iaxc_api)", 1),
            ("api", "iaxc_layer(api SOURCES a.cpp LAYERS iaxc_session iaxc_media iaxc_audio)", 0),
            ("protocol", "iaxc_layer(protocol SOURCES a.cpp LIBS OpenSSL::Crypto)", 0),
        ]
        for layer, text, expected in cases:
            with self.subTest(layer=layer):
                with scratch({f"{layer}/CMakeLists.txt": text}) as root:
                    found = check_layers.crossings(root)
                self.assertEqual(len(found), expected, found)


class LinksFollowTheIncludes(unittest.TestCase):
    def test_mismatches(self):
        session = "iaxc_layer(session SOURCES call.cpp LAYERS %s)"
        cases = [
            # (session's LAYERS, its source, the mismatches expected)
            ("iaxc_protocol", '#include "protocol/frame.h"\n', []),
            ("iaxc_transport", '#include "protocol/frame.h"\n',
             ["links iaxc_transport", "does not link iaxc_protocol"]),
            ("iaxc_protocol iaxc_transport", '#include "protocol/frame.h"\n',
             ["links iaxc_transport"]),
            ("iaxc_protocol", '#include "protocol/frame.h"\n#include "transport/address.h"\n',
             ["does not link iaxc_transport"]),
            # Includes of the layer itself and the C header need no link.
            ("iaxc_protocol", '#include "session/call.h"\n#include "protocol/ies.h"\n', []),
        ]
        for layers, source, expected in cases:
            with self.subTest(layers=layers, source=source):
                files = {"session/CMakeLists.txt": session % layers, "session/call.cpp": source}
                with scratch(files) as root:
                    found = list(check_layers.link_mismatches(root))
                self.assertEqual(len(found), len(expected), found)
                for line, words in zip(found, expected):
                    self.assertIn(words, line)

    def test_a_layer_without_a_library_of_its_own_is_not_held(self):
        with scratch({"sound/driver.h": '#include "protocol/clock.h"\n'}) as root:
            self.assertEqual(list(check_layers.link_mismatches(root)), [])


if __name__ == "__main__":
    unittest.main()
