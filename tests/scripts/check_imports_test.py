#!/usr/bin/env python3
"""scripts/check-imports on small trees: what it counts as a cycle or an
upward import, what it leaves out, and its exit status."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-imports")


def tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as fh:
            fh.write(text)


def run(files, *flags):
    with tempfile.TemporaryDirectory() as root:
        base = {"CMakeLists.txt": "set(VELTO_MODULES core pty app)\n"}
        base.update(files)
        tree(root, base)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root, *flags], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class CheckImports(unittest.TestCase):
    def test_web_cases(self):
        cases = [
            # (what, files, flags, exit status, lines the report holds)
            ("a clean tree", {"web/src/lib/a.ts": "export const a = 1;\n", "web/src/views/v.tsx": 'import { a } from "../lib/a";\n'}, [], 0, ["web/src: 0 cycle(s), 0 upward import(s)"]),
            (
                "a cycle inside one floor",
                {"web/src/views/a.ts": 'import { b } from "./b";\n', "web/src/views/b/index.ts": 'export { a } from "../a";\n'},
                [],
                1,
                ["cycle of 2 files: views/a.ts, views/b/index.ts", "views/a.ts -> views/b/index.ts -> views/a.ts"],
            ),
            ("an upward import", {"web/src/state/s.ts": 'import { v } from "../views/v";\n', "web/src/views/v.tsx": "export const v = 1;\n"}, [], 1, ["upward: state/s.ts -> views/v.tsx"]),
            ("a type-only upward import", {"web/src/ui/u.ts": 'import type { A } from "../app/a";\n', "web/src/app/a.ts": "export type A = 1;\n"}, [], 1, ["upward: ui/u.ts -> app/a.ts"]),
            ("a type-only upward import, types left out", {"web/src/ui/u.ts": 'import type { A } from "../app/a";\n', "web/src/app/a.ts": "export type A = 1;\n"}, ["--no-types"], 0, ["0 upward import(s)"]),
            (
                "a lazy import and a side-effect import",
                {"web/src/lib/l.ts": 'import "../state/s";\nconst v = () => import("../views/v");\n', "web/src/state/s.ts": "", "web/src/views/v.ts": ""},
                [],
                1,
                ["upward: lib/l.ts -> state/s.ts", "upward: lib/l.ts -> views/v.ts"],
            ),
            (
                "comments, tests and packages",
                {
                    "web/src/lib/l.ts": '// import { v } from "../views/v";\n/* import "../app/a"; */\nimport { x } from "zustand";\n',
                    "web/src/lib/l.test.ts": 'import { v } from "../views/v";\n',
                    "web/src/views/v.ts": "",
                    "web/src/app/a.ts": "",
                },
                [],
                0,
                ["0 cycle(s), 0 upward import(s)"],
            ),
        ]
        for what, files, flags, status, lines in cases:
            with self.subTest(what):
                code, out = run(files, "--web-only", *flags)
                self.assertEqual(code, status, out)
                for line in lines:
                    self.assertIn(line, out)

    def test_src_cases(self):
        cases = [
            ("modules including downward only", {"src/pty/p.cpp": '#include "core/c.hpp"\n#include <vector>\n', "src/core/c.hpp": ""}, 0, ["src: 0 cycle(s), 0 upward include(s)"]),
            ("an upward include", {"src/core/c.cpp": '#include "pty/p.hpp"\n', "src/pty/p.hpp": ""}, 1, ["upward: core/c.cpp -> pty"]),
            (
                "a module cycle",
                {"src/core/c.cpp": '#include "app/a.hpp"\n', "src/app/a.cpp": '#include "core/c.hpp"\n'},
                1,
                ["cycle of 2 modules: app, core"],
            ),
        ]
        for what, files, status, lines in cases:
            with self.subTest(what):
                code, out = run(files, "--src-only")
                self.assertEqual(code, status, out)
                for line in lines:
                    self.assertIn(line, out)

    def test_bad_arguments(self):
        for flags in (["--root"], ["--everything"]):
            with self.subTest(flags):
                done = subprocess.run([sys.executable, SCRIPT, *flags], capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertIn("Usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
