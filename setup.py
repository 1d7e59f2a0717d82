"""setuptools' part of the Python package (pyproject.toml holds the rest).

The module is built by CMake, with the rules that make install follows: the
build step configures a build folder of its own (tests left out), builds the
module's target, and runs CMake's install rules of the component "python"
into a staging folder. Those lay out the package folder palmdoc/ (the
compiled module as its __init__, the type stub, py.typed), which is copied
whole into the wheel. The version is the one project() sets in
CMakeLists.txt."""

import os
import re
import shutil
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))
# Under the checkout's build/, which git ignores, apart from make's folders.
BUILD_BASE = os.path.join("build", "pip")


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(palmdoc VERSION ([0-9.]+)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt does not set project(palmdoc VERSION ...)")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the module through CMake instead of compiling sources itself."""

    def initialize_options(self):
        super().initialize_options()
        self.outputs = []

    def run(self):
        if self.inplace:
            raise RuntimeError("an editable install is not supported; use pip install .")
        # One CMake folder per interpreter: build_temp names the Python version.
        cmake_build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        stage = os.path.abspath(os.path.join(self.build_temp, "stage"))
        self.spawn(["cmake", "-S", SOURCE, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DPALMDOC_TESTS=OFF", "-DPALMDOC_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                    "-DPALMDOC_PYTHON_INSTALL_DIR=."])
        # CMake reads CMAKE_BUILD_PARALLEL_LEVEL itself when it is set.
        jobs = [] if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else ["-j", str(os.cpu_count() or 1)]
        self.spawn(["cmake", "--build", cmake_build, "--target", "palmdoc_python", *jobs])
        if os.path.isdir(stage):
            shutil.rmtree(stage)
        self.spawn(["cmake", "--install", cmake_build, "--component", "python", "--prefix", stage])
        package = os.path.join(stage, "palmdoc")
        if not os.path.isfile(os.path.join(package, "py.typed")):
            raise RuntimeError(f"CMake built no Python module in {package} (see its messages above)")
        self.outputs = self.copy_tree(package, os.path.join(self.build_lib, "palmdoc"))

    def get_outputs(self):
        return self.outputs


os.makedirs(os.path.join(SOURCE, BUILD_BASE), exist_ok=True)
setup(
    version=project_version(),
    # The module is the only content; the one Extension marks the wheel as
    # built for this platform and Python, and CMakeBuild makes it.
    packages=[],
    ext_modules=[Extension("palmdoc", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
