"""The package as it is installed: `pip wheel --no-build-isolation .` gives a wheel of the
package's Python files, its stub and the stripped extension, which installs into a fresh
venv and works there; the public names are __all__'s."""
import os
import pathlib
import subprocess
import sys
import zipfile

import pytest

import jbigcodec
from support import REPOSITORY, fixture_expected

SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")


def test_all_names_the_public_api_and_nothing_else():
    public = {name for name in dir(jbigcodec) if not name.startswith("_")}
    # Submodules are attributes of a package once imported; they are not its API.
    modules = {name for name in public if type(getattr(jbigcodec, name)) is type(jbigcodec)}
    assert public - modules == set(jbigcodec.__all__)
    for name in jbigcodec.__all__:
        assert getattr(jbigcodec, name) is not None


@pytest.mark.skipif(SANITIZED, reason="the wheel is the plain build")
def test_the_wheel_installs_into_a_fresh_venv(tmp_path):
    python = "/usr/bin/python3"
    # The venv's own pip (python3-venv's), which sees Debian's setuptools and pybind11.
    subprocess.run([python, "-m", "venv", "--system-site-packages", str(tmp_path / "env")], check=True)
    pip = str(tmp_path / "env" / "bin" / "pip")
    subprocess.run([pip, "wheel", "--no-build-isolation", "--no-deps", "--no-index", "-q", "-w",
                    str(tmp_path / "wheel"), str(REPOSITORY)], check=True, cwd=REPOSITORY)
    (wheel,) = (tmp_path / "wheel").glob("jbigcodec-*.whl")
    names = [name for name in zipfile.ZipFile(wheel).namelist() if not name.split("/")[0].endswith(".dist-info")]
    extension = [name for name in names if name.endswith(".so")]
    assert len(extension) == 1
    assert sorted(set(names) - set(extension)) == sorted(f"jbigcodec/{name}" for name in (
        "__init__.py", "_pillow.py", "_tiff.py", "_jbigcodec.pyi", "py.typed"))
    zipfile.ZipFile(wheel).extract(extension[0], tmp_path)
    sections = subprocess.run(["readelf", "-S", "-W", str(tmp_path / extension[0])], check=True,
                              capture_output=True, text=True).stdout
    assert ".debug_" not in sections and ".symtab" not in sections
    subprocess.run([pip, "install", "-q", "--no-deps", "--no-index", str(wheel)], check=True)
    # From a folder away from the repository, so that the installed package is the one found.
    check = ("import jbigcodec, sys; image = jbigcodec.decode(open(sys.argv[1], 'rb').read()); "
             "print(jbigcodec.__file__, image.shape)")
    ran = subprocess.run([str(tmp_path / "env" / "bin" / "python3"), "-c", check,
                          str(REPOSITORY / "tests" / "data" / "fixtures" / "text-default.jbg")],
                         check=True, capture_output=True, text=True, cwd=tmp_path,
                         env={key: value for key, value in os.environ.items() if key != "PYTHONPATH"})
    where, shape = ran.stdout.split(" ", 1)
    assert pathlib.Path(where).is_relative_to(tmp_path / "env")
    assert shape.strip() == str(fixture_expected("text-default").shape)
