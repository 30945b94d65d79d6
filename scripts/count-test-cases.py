#!/usr/bin/env python3
"""Counts the test cases of one ctest run.

Usage: count-test-cases.py CTEST_JUNIT GTEST_XML_DIR

CTEST_JUNIT is ctest's --output-junit file (one entry per test program); GTEST_XML_DIR
holds the XML report each GoogleTest program wrote (GTEST_OUTPUT=xml:DIR/), named after
the program. A program's cases are counted from its report: a case with a failure
failed, a skipped or disabled case is skipped. A program that failed without reporting
a failed case (a crash, a time-out, a failing exit) counts one failed case more; a
program without a report (not a GoogleTest program) counts as one case. A run without
any test program counts as one failed case.

Prints "PASSED FAILED SKIPPED" on stdout and names each failed case on stderr.
"""
import os
import sys
import xml.etree.ElementTree as ET


def gtest_counts(path):
    passed = failed = skipped = 0
    failed_names = []
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
            failed_names.append(name)
        elif case.get("result") in ("skipped", "suppressed") or case.get("status") == "notrun":
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped, failed_names


def main():
    junit, xml_dir = sys.argv[1], sys.argv[2]
    passed = failed = skipped = 0
    failed_names = []
    programs = ET.parse(junit).getroot().findall(".//testcase") if os.path.exists(junit) else []
    if not programs:
        failed += 1
        failed_names.append("(no test program was run)")
    for program in programs:
        name = program.get("name")
        status = program.get("status")
        program_failed = program.find("failure") is not None or status == "fail"
        program_skipped = not program_failed and (status in ("disabled", "notrun")
                                                  or program.find("skipped") is not None)
        report = os.path.join(xml_dir, name + ".xml")
        if program_skipped:
            skipped += 1
            continue
        if os.path.exists(report):
            try:
                p, f, s, names = gtest_counts(report)
            except ET.ParseError:
                p, f, s, names = 0, 0, 0, []
            passed += p
            failed += f
            skipped += s
            failed_names += [f"{name}: {n}" for n in names]
            if program_failed and f == 0:
                failed += 1
                failed_names.append(f"{name}: the program failed")
        elif program_failed:
            failed += 1
            failed_names.append(f"{name}: the program failed without a report")
        else:
            passed += 1
    for n in failed_names:
        print(f"FAILED {n}", file=sys.stderr)
    print(passed, failed, skipped)


if __name__ == "__main__":
    main()
