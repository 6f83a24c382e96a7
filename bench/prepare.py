"""What every benchmark does first: install what is missing (scripts/setup.sh)
and build, in the given build folder, only the programs it runs, configuring
the folder when it is new. Figures vary from machine to machine; the ratios
each script prints beside its aims are what carries over."""
import os
import subprocess

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def prepare(build, *targets):
    subprocess.run(["bash", os.path.join(REPO, "scripts", "setup.sh")], check=True)
    subprocess.run(["bash", os.path.join(REPO, "scripts", "build.sh"), build, *targets], check=True)
