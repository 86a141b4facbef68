#!/usr/bin/env python3
"""Plants one layering fault at a time in a copy of src/ and requires the include check to fail
with a line naming it, and to pass on the copy left as it is."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(ROOT, "scripts", "include-graph.sh")

UP = '#include "shell/x.h"\n'

# What each case adds to the copy (path under src/: text, or a symbolic link's target), and a
# piece of the problem line it must give.
CASES = [
    ("upward include from a header", {"fx/planted.h": UP},
     "src/fx/planted.h:1: includes shell/x.h, but fx may include only image, display, io"),
    ("upward include from a .cpp", {"fx/planted.cpp": "int a;\n" + UP},
     "src/fx/planted.cpp:2: includes shell/x.h"),
    ("upward include from a file in a subfolder", {"fx/deep/planted.h": UP},
     "src/fx/deep/planted.h:1: includes shell/x.h"),
    ("upward include from a .cc file", {"gml/planted.cc": UP},
     "src/gml/planted.cc:1: includes shell/x.h"),
    ("path up from the including file", {"fx/planted.h": '#include "../shell/x.h"\n'},
     "src/fx/planted.h:1: includes shell/x.h"),
    ("bracketed name", {"fx/planted.h": "#include <shell/x.h>\n"},
     "src/fx/planted.h:1: includes shell/x.h"),
    ("indented directive", {"fx/planted.h": "  " + UP},
     "src/fx/planted.h:1: includes shell/x.h"),
    ("spaces after the hash", {"fx/planted.h": '#  include "shell/x.h"\n'},
     "src/fx/planted.h:1: includes shell/x.h"),
    ("directive spelt with a comment and a continued line",
     {"fx/planted.h": '#/* up */ \\\n  include "shell/x.h"\n'},
     "src/fx/planted.h:1: includes shell/x.h"),
    ("name given by a macro", {"fx/planted.h": '#define UP "shell/x.h"\n#include UP\n'},
     'src/fx/planted.h:2: cannot follow "#include UP"'),
    ("music reaching the picture code",
     {"image/planted.h": "", "music/planted.cpp": '#include "image/planted.h"\n'},
     "includes image/planted.h, but music may include only io"),
    ("folder named with a digit", {"fx2/planted.h": UP},
     "folder fx2 has no place in the layers (it includes: shell;"),
    ("folder named with a capital", {"Gfx/planted.h": UP},
     "folder Gfx has no place in the layers (it includes: shell;"),
    ("file outside every folder", {"planted.h": ""},
     "src/planted.h: outside every folder"),
    ("symbolic link", {"fx/planted.h": ("link", "../shell/x.h")},
     "src/fx/planted.h: a symbolic link"),
    ("two folders including each other",
     {"io/planted.h": '#include "display/planted.h"\n', "display/planted.h": '#include "io/planted.h"\n'},
     "folder cycle: display -> io -> display"),
    ("three folders in a cycle",
     {"io/planted.h": '#include "fx/planted.h"\n', "fx/planted.h": '#include "display/planted.h"\n',
      "display/planted.h": '#include "io/planted.h"\n'},
     "folder cycle: display -> io -> fx -> display"),
    ("two files of a folder including each other",
     {"fx/planted_a.h": '#include "fx/planted_b.h"\n', "fx/planted_b.h": '#include "planted_a.h"\n'},
     "file cycle in src/fx: planted_a.h -> planted_b.h, planted_b.h -> planted_a.h"),
    ("files in a cycle through a .cpp and its header",
     {"gml/planted_a.h": "", "gml/planted_a.cpp": '#include "gml/planted_b.h"\n',
      "gml/planted_b.h": '#include "gml/planted_c.h"\n', "gml/planted_c.h": '#include "gml/planted_a.h"\n'},
     "file cycle in src/gml: planted_a.cpp -> planted_b.h, planted_b.h -> planted_c.h, "
     "planted_c.h -> planted_a.h"),
]


class PlantedViolations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="layers-")
        # The program's folder is one stand-in header: the cases only need something to include
        # there, and its own files are the real tree's check's business.
        cls.base = os.path.join(cls.scratch, "base", "src")
        shell = os.path.join(ROOT, "src", "shell")
        shutil.copytree(os.path.join(ROOT, "src"), cls.base,
                        ignore=lambda folder, names: names if folder == shell else [])
        with open(os.path.join(cls.base, "shell", "x.h"), "w") as f:
            f.write('#include "sync/director.h"\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def planted(self, name, files):
        src = os.path.join(self.scratch, name.replace(" ", "_"), "src")
        shutil.copytree(self.base, src)
        for rel, content in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if isinstance(content, tuple):
                os.symlink(content[1], path)
            else:
                with open(path, "w") as f:
                    f.write(content)
        return src

    def check(self, *args):
        return subprocess.run([CHECK, *args], capture_output=True, text=True)

    def test_untouched_copy_passes(self):
        run = self.check(self.base)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertIn("sync -> music\n", run.stdout)

    def test_each_planted_fault_fails(self):
        for name, files, expected in CASES:
            with self.subTest(name):
                run = self.check(self.planted(name, files))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(expected, run.stderr)

    def test_file_graph_of_one_folder(self):
        files = {name: files for name, files, _ in CASES}["two files of a folder including each other"]
        src = self.planted("file graph", files)
        run = self.check("--files", "fx", src)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("\nplanted_a.h -> planted_b.h\nplanted_b.h -> planted_a.h\n", run.stdout)
        self.assertIn("file cycle in src/fx", run.stderr)
        run = self.check("--files", "gml", src)
        self.assertEqual((run.returncode, run.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
