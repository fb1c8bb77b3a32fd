"""Builds the Python package jbigcodec (python/jbigcodec) and its extension _jbigcodec.

The extension is compiled from the repository's own sources: the codec core (arith/,
decoder/, encoder/, format/, tables/) and the C library (lib/) go into a static library
with the flags of the project's module code (no exceptions, no RTTI); the pybind11
binding, which needs both, is compiled apart and linked against it. Intermediate files go
to python/build. pip install . and python3 setup.py build_clib build_ext --inplace both
work with Debian's python3-setuptools and python3-pybind11 alone.

JBIGCODEC_SANITIZE=1 compiles and links everything with AddressSanitizer and
UndefinedBehaviorSanitizer (any finding stops the process), in python/build/asan, so that
`setup.py build` leaves the package in python/build/asan/lib.*/ and the in-place build
alone; Python must then start with the ASan runtime preloaded (scripts/test-python.sh
--sanitize).
"""
import glob
import os
import re

from setuptools import Extension, setup

here = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(here, "lib", "jbigcodec.h"), encoding="utf-8") as header:
        match = re.search(r'#define JBC_VERSION_STRING "([^"]+)"', header.read())
    if not match:
        raise RuntimeError("lib/jbigcodec.h has no JBC_VERSION_STRING")
    return match.group(1)


def sources(*folders):
    found = []
    for folder in folders:
        found += sorted(glob.glob(os.path.join(here, folder, "*.cpp")))
    return [os.path.relpath(path, here) for path in found]


def pybind11_include():
    try:
        import pybind11
    except ImportError:  # pybind11-dev alone: its headers are in the system's folder
        return "/usr/include"
    return pybind11.get_include()


codec_sources = sources("arith", "decoder", "encoder", "format", "tables", "lib")
if not codec_sources:
    raise RuntimeError("no codec sources found next to setup.py")
# The C library's release optimisation (-O3, assertions off), without debug information:
# Python's own flags (sysconfig's CFLAGS, often -g -O2) come first and are overridden.
cxx_flags = ["-std=c++20", "-O3", "-DNDEBUG", "-fvisibility=hidden"]
sanitize = os.environ.get("JBIGCODEC_SANITIZE", "") not in ("", "0")
sanitizer_flags = ["-fsanitize=address,undefined", "-fno-sanitize-recover=undefined", "-fno-omit-frame-pointer", "-g"]
if sanitize:
    cxx_flags += sanitizer_flags
else:
    cxx_flags += ["-g0"]
# The extension stripped of its symbol tables and debug sections (none under the sanitizers,
# whose reports need them).
link_flags = sanitizer_flags if sanitize else ["-s"]
# Apart from the plain build: the sanitized extension needs the ASan runtime preloaded.
build_base = os.path.join("python", "build", "asan") if sanitize else os.path.join("python", "build")

setup(
    version=version(),
    options={"build": {"build_base": build_base}},
    libraries=[
        (
            "jbigcodec_core",
            {
                "sources": codec_sources,
                "include_dirs": ["."],
                "cflags": cxx_flags + ["-fno-exceptions", "-fno-rtti"],
            },
        )
    ],
    ext_modules=[
        Extension(
            "jbigcodec._jbigcodec",
            sources=[os.path.join("python", "jbigcodec", "_jbigcodec.cpp")],
            include_dirs=[".", pybind11_include()],
            extra_compile_args=cxx_flags,
            extra_link_args=link_flags,
            language="c++",
        )
    ],
)
