"""Every shader of every kernel module image passes the SPIR-V validator for Vulkan 1.1.

Usage: validate_modules.py <spirv-val> <module image .tcm>...

The software driver the tests run on accepts shaders a stricter driver would refuse (a refused
pipeline crashes the runtime at its first launch), so the images are checked against the rules
themselves.
"""

import subprocess
import sys
import tempfile
import zipfile


def main():
    validator, images = sys.argv[1], sys.argv[2:]
    failures, checked = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        for image in images:
            with zipfile.ZipFile(image) as archive:
                for name in archive.namelist():
                    if not name.endswith(".spv"):
                        continue
                    path = archive.extract(name, scratch)
                    result = subprocess.run(
                        [validator, "--target-env", "vulkan1.1", path],
                        capture_output=True,
                        text=True,
                    )
                    checked += 1
                    if result.returncode != 0:
                        failures.append("%s %s: %s" % (image, name, result.stderr.strip()))
    for failure in failures:
        print(failure)
    print("%d shaders checked, %d invalid" % (checked, len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
