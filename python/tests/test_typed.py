"""The module's types: the package folder holds the compiled module, its
stub and py.typed; the typed example runs; mypy --strict accepts the
example and refuses a wrong use, so the stub it read is the module's.

Where the module is installed in one of the interpreter's site-packages
folders, mypy is pointed at that interpreter only, so that it must find the
stub as an installed package's (PEP 561); in the build folder, MYPYPATH
names the folder. The mypy checks are skipped, with the reason, without
mypy (Debian package mypy)."""

import importlib.util
import os
import shutil
import site
import subprocess
import sys
import tempfile
import unittest

import palmdoc
import typed_example

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(os.path.abspath(palmdoc.__file__))
PACKAGE_ROOT = os.path.dirname(PACKAGE)


def mypy_command():
    if shutil.which("mypy"):
        return ["mypy"]
    if importlib.util.find_spec("mypy") is not None:
        return [sys.executable, "-m", "mypy"]
    return None


def installed():
    """Whether the module lies in one of this interpreter's site-packages."""
    folders = site.getsitepackages() + [site.getusersitepackages()]
    return any(os.path.realpath(PACKAGE_ROOT) == os.path.realpath(folder) for folder in folders)


class PackageLayoutTest(unittest.TestCase):
    def test_the_module_is_the_package_init_beside_its_stub_and_marker(self):
        self.assertEqual(os.path.basename(PACKAGE), "palmdoc")
        self.assertTrue(os.path.basename(palmdoc.__file__).startswith("__init__."), palmdoc.__file__)
        for name in ("__init__.pyi", "py.typed"):
            with self.subTest(file=name):
                self.assertTrue(os.path.isfile(os.path.join(PACKAGE, name)), f"{name} missing in {PACKAGE}")

    def test_the_typed_example_runs(self):
        data = typed_example.TEXT.encode("utf-8")
        self.assertEqual(typed_example.record_round_trip(data), data)
        back, text_length = typed_example.book_round_trip(typed_example.TEXT, "T")
        self.assertEqual(back, typed_example.TEXT)
        # Record 0 counts the text in the Palm character set, one byte a
        # character here.
        self.assertEqual(text_length, len(typed_example.TEXT))
        self.assertEqual(typed_example.error_name(b"not a book"), "NotDocError")


class MypyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.mypy = mypy_command()
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_mypy(self, path):
        if self.mypy is None:
            self.skipTest("mypy is not installed (Debian package mypy)")
        environment = dict(os.environ)
        environment.pop("MYPYPATH", None)
        if not installed():
            environment["MYPYPATH"] = PACKAGE_ROOT
        command = [*self.mypy, "--strict", "--cache-dir", os.path.join(self.scratch.name, "cache"),
                   "--python-executable", sys.executable, path]
        result = subprocess.run(command, capture_output=True, text=True, env=environment, cwd=self.scratch.name)
        return result.returncode, result.stdout + result.stderr

    def test_strict_mypy_accepts_the_typed_example(self):
        status, output = self.run_mypy(os.path.join(HERE, "typed_example.py"))
        self.assertEqual(status, 0, output)

    def test_strict_mypy_refuses_a_wrong_use(self):
        wrong = os.path.join(self.scratch.name, "wrong_use.py")
        with open(wrong, "w", encoding="utf-8") as f:
            f.write("import palmdoc\n\ncount: int = palmdoc.compress(b'text')\n")
        status, output = self.run_mypy(wrong)
        self.assertEqual(status, 1, output)
        self.assertIn("wrong_use.py:3: error: Incompatible types in assignment", output)
        self.assertNotIn("[import", output)


if __name__ == "__main__":
    unittest.main()
