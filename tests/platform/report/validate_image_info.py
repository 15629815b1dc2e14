#!/usr/bin/env python3
"""Checks every JSON line on standard input against the image-info schema given as argument."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)
errors = documents = 0
for number, line in enumerate(sys.stdin, 1):
    if not line.strip():
        continue
    documents += 1
    for e in validator.iter_errors(json.loads(line)):
        errors += 1
        print(f"line {number}: {e.message} at {list(e.absolute_path)}")
print(f"{documents} documents, {errors} errors")
sys.exit(1 if errors or not documents else 0)
