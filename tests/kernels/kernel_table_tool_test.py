"""The kernel tables the build writes: the launch ceiling, and argument names that compile.

Usage: kernel_table_tool_test.py <write_kernel_tables.py> <C++ compiler> <src folder> <generated folder>
"""

import json
import os
import subprocess
import sys
import tempfile

TOOL, COMPILER, SOURCES, GENERATED = sys.argv[1:5]


def parameters(count):
    return [
        {"name": f"a_{i}", "kind": "f32", "dtype": "f32", "ndim": 0, "element": []}
        for i in range(count)
    ]


def write_tables(folder, kernel_parameters):
    signature = os.path.join(folder, "probe.signatures.json")
    with open(signature, "w") as f:
        json.dump([{"name": "probe_kernel", "parameters": kernel_parameters}], f)
    return subprocess.run(
        [sys.executable, TOOL, os.path.join(folder, "out"), "probe", f"probe={signature}"],
        capture_output=True,
        text=True,
    )


def compiles(source):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write('#include "kernels/argument_names.hpp"\n' + source)
    try:
        run = subprocess.run(
            [COMPILER, "-std=c++17", "-fsyntax-only", f"-I{SOURCES}", f"-I{GENERATED}", f.name],
            capture_output=True,
        )
    finally:
        os.unlink(f.name)
    return run.returncode == 0


failures = []

# At the ceiling the tables are written; one parameter more and the build stops, naming the kernel.
with tempfile.TemporaryDirectory() as folder:
    at = write_tables(folder, parameters(64))
    if at.returncode != 0:
        failures.append(f"64 parameters refused: {at.stderr}")
with tempfile.TemporaryDirectory() as folder:
    above = write_tables(folder, parameters(65))
    if above.returncode == 0 or "probe.probe_kernel takes 65 arguments" not in above.stderr:
        failures.append(f"65 parameters not refused: {above.returncode} {above.stderr}")

# The names of vectors and poses are generated beside the parameters'.
with tempfile.TemporaryDirectory() as folder:
    pose = [{"name": n, "kind": "f32", "dtype": "f32", "ndim": 0, "element": []}
            for n in ("body_center_0", "body_center_1", "size_0", "size_1", "size_2")]
    write_tables(folder, pose)
    with open(os.path.join(folder, "out", "kernels", "argument_names.hpp")) as f:
        names = f.read()
    for wanted in ("body_center_0", "body_center", "body", "size"):
        if f"ArgName {wanted}{{" not in names:
            failures.append(f"no name {wanted} generated")
    if "ArgName size_2{" not in names or "ArgName size_1{" not in names:
        failures.append("parameter names missing")

# The library's argument names: a real one compiles, a misspelt one does not.
if not compiles("constexpr plumo::ArgName name = plumo::arg::grid_v_next;\n"):
    failures.append("arg::grid_v_next does not compile")
if compiles("constexpr plumo::ArgName name = plumo::arg::grid_v_nxt;\n"):
    failures.append("the misspelt arg::grid_v_nxt compiles")
# A string is no argument name unless named so on purpose.
if compiles('constexpr std::string_view text = "grid_v_next";\nconstexpr plumo::ArgName name = text;\n'):
    failures.append("a string converts to an argument name")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
