"""The package's own build backend (PEP 517), standard library only: pip
builds and installs it offline, with or without build isolation, and writes
nothing into the source folder.

The config setting "binaries" (pip's `-C binaries=DIR`) names a folder whose
axbridge and axbridge-sim go into the package's bin/ folder: a wheel for this
platform only, which find_binary() finds without a path."""

from __future__ import annotations

import base64
import hashlib
import io
import platform
import sys
import sysconfig
import tarfile
import tomllib
import zipfile
from pathlib import Path
from typing import Any

ROOT = Path(__file__).resolve().parent.parent
BINARIES = ("axbridge", "axbridge-sim")


def _project() -> dict[str, Any]:
    with open(ROOT / "pyproject.toml", "rb") as file:
        return dict(tomllib.load(file)["project"])


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def _platform_tag() -> str:
    if sys.platform == "darwin":
        return "macosx_13_0_universal2"
    libc, version = platform.libc_ver()
    machine = platform.machine()
    if libc == "glibc" and version:
        major, minor = version.split(".")[:2]
        return f"manylinux_{major}_{minor}_{machine}"
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _binaries(config_settings: dict[str, Any] | None) -> Path | None:
    folder = (config_settings or {}).get("binaries")
    return Path(folder) if folder else None


class _Wheel:
    def __init__(self, path: Path) -> None:
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.records: list[str] = []

    def add(self, name: str, data: bytes, mode: int = 0o644) -> None:
        info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append(f"{name},sha256={digest},{len(data)}")

    def close(self, record: str) -> None:
        self.records.append(f"{record},,")
        self.zip.writestr(zipfile.ZipInfo(record, date_time=(1980, 1, 1, 0, 0, 0)), "\n".join(self.records) + "\n")
        self.zip.close()


def _build(wheel_directory: str, config_settings: dict[str, Any] | None, editable: bool) -> str:
    project = _project()
    name = project["name"].replace("-", "_")
    binaries = _binaries(config_settings)
    tag = f"py3-none-{_platform_tag()}" if binaries else "py3-none-any"
    filename = f"{name}-{project['version']}-{tag}.whl"
    info = f"{name}-{project['version']}.dist-info"
    wheel = _Wheel(Path(wheel_directory) / filename)
    source = ROOT / "src"
    if editable:
        wheel.add(f"{name}.pth", (str(source) + "\n").encode())
    else:
        for path in sorted((source / "axbridge_client").rglob("*")):
            if path.is_file() and "__pycache__" not in path.parts and path.suffix in (".py", ".typed"):
                wheel.add(path.relative_to(source).as_posix(), path.read_bytes())
    if binaries:
        for binary in BINARIES:
            wheel.add(f"axbridge_client/bin/{binary}", (binaries / binary).read_bytes(), 0o755)
    wheel.add(f"{info}/METADATA", _metadata().encode())
    purelib = "false" if binaries else "true"
    wheel.add(f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: axbridge_build\nRoot-Is-Purelib: {purelib}\nTag: {tag}\n".encode())
    wheel.close(f"{info}/RECORD")
    return filename


def get_requires_for_build_wheel(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def build_wheel(wheel_directory: str, config_settings: dict[str, Any] | None = None,
                metadata_directory: str | None = None) -> str:
    return _build(wheel_directory, config_settings, editable=False)


def build_editable(wheel_directory: str, config_settings: dict[str, Any] | None = None,
                   metadata_directory: str | None = None) -> str:
    return _build(wheel_directory, config_settings, editable=True)


def build_sdist(sdist_directory: str, config_settings: dict[str, Any] | None = None) -> str:
    project = _project()
    base = f"{project['name'].replace('-', '_')}-{project['version']}"
    path = Path(sdist_directory) / f"{base}.tar.gz"
    with tarfile.open(path, "w:gz") as archive:
        for relative in ["pyproject.toml", "build_backend/axbridge_build.py", *(
            p.relative_to(ROOT).as_posix() for p in sorted((ROOT / "src").rglob("*"))
            if p.is_file() and "__pycache__" not in p.parts
        )]:
            archive.add(ROOT / relative, f"{base}/{relative}")
        data = _metadata().encode()
        member = tarfile.TarInfo(f"{base}/PKG-INFO")
        member.size = len(data)
        archive.addfile(member, io.BytesIO(data))
    return path.name


__all__ = [
    "build_editable",
    "build_sdist",
    "build_wheel",
    "get_requires_for_build_editable",
    "get_requires_for_build_sdist",
    "get_requires_for_build_wheel",
]
