#!/usr/bin/env python3
"""Checks every JSON line on standard input against the image-info schema given as argument."""
import json
import sys

import jsonschema
from jsonschema.exceptions import best_match

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)
failed = documents = 0
for number, line in enumerate(sys.stdin, 1):
    if not line.strip():
        continue
    documents += 1
    error = best_match(validator.iter_errors(json.loads(line)))
    if error is not None:
        failed += 1
        print(f"line {number}: {error.message[:300]} at {list(error.absolute_path)}")
print(f"{documents} documents, {failed} not valid")
sys.exit(1 if failed or not documents else 0)
