#!/usr/bin/env python3
"""Holds `zolk --dry-run --json` to its schema, docs/dry-run.schema.json, on
the demo workspace: without and with --against, in both modes.

    dry_run_schema.py --zolk PATH --mkdemo PATH --schema PATH

Exits 0 when every document is valid, 1 when one is not, 77 (skipped) when
the jsonschema module is missing.
"""
import argparse
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zolk", required=True)
    parser.add_argument("--mkdemo", required=True)
    parser.add_argument("--schema", required=True)
    args = parser.parse_args()
    try:
        import jsonschema
    except ImportError:
        print("skipped: the Python module jsonschema is not installed")
        return 77
    schema = json.loads(pathlib.Path(args.schema).read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp) / "demo"
        work.mkdir()
        subprocess.run([args.mkdemo, str(work)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([args.zolk, "--no-pause"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        shutil.move(work / "verdata.cli", work / "verdata.old")
        script = (work / "zolk.scp").read_text()
        for mode in ("0", "1"):
            (work / "zolk.scp").write_text(
                script.replace("SECTION GODWALK\n{\n0\n", "SECTION GODWALK\n{\n%s\n" % mode)
                .replace("Small Sign", "Wooden Sign"))
            for extra in ([], ["--against", "verdata.old"]):
                command = [args.zolk, "--dry-run", "--json"] + extra
                run = subprocess.run(command, cwd=work, capture_output=True, text=True)
                if run.returncode != 0:
                    print("%s: exit code %d\n%s" % (command, run.returncode, run.stdout))
                    failures += 1
                    continue
                document = json.loads(run.stdout)
                errors = list(validator.iter_errors(document))
                for error in errors:
                    print("%s (mode %s): %s at %s" % (command, mode, error.message,
                                                      list(error.absolute_path)))
                failures += bool(errors)
                if len(document["records"]) != document["count"]:
                    print("%s: count %d, %d records" % (command, document["count"],
                                                        len(document["records"])))
                    failures += 1
    print("dry-run JSON: %s" % ("valid" if failures == 0 else "%d failures" % failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
