"""What the packaging tests share: running a command and packing this build."""

import os
import subprocess


def run(command, env=None, check=True):
    """Runs a command; unless check is off, its failure fails the test with its output."""
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=600)
    if check and result.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({result.returncode}):\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def package_build(source, build, output, *options):
    """The files scripts/package makes of the build as it stands, in order."""
    made = run([os.path.join(source, "scripts", "package"), "--built", build,
                "--output", output, *options])
    return made.stdout.split()
