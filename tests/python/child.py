"""Runs Python code in a fresh interpreter that sees the same modules."""

import os
import subprocess
import sys


def run_child(code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout
