#!/usr/bin/env python3
"""scripts/co_await_check.py over sample statements: each case is a snippet and the rules it must report."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "..", "scripts", "co_await_check.py")

TEMPORARY = "temporary in an awaited expression"
CONDITION = "co_await in the condition of"

# (name, snippet, what the findings mention; empty when the snippet is fine)
CASES = [
    ("namedLocals", 'const QString path = u"/api/ping"_s;\nconst auto r = co_await api.get(path, options);\n', []),
    ("plainCharPointer", 'const auto r = co_await f("plain text", 3);\n', []),
    ("awaitThenTest", "const bool ok = co_await ready();\nif (ok)\n    co_return;\n", []),
    ("subscriptIsNoLambda", "auto x = co_await jobs[i];\nco_await tasks[i](1);\n", []),
    ("commentsAndStrings",
     '// co_await f(QStringLiteral("x"));\nconst char *t = "co_await g({1}); if (co_await h())";\n', []),
    ("literalAfterTheAwait", 'const auto r = co_await f(path);\nlog(u"done"_s, {1, 2});\n', []),
    ("awaitInLoopBody", "while (more)\n    co_await step();\n", []),
    ("digitSeparator", "co_await QCoro::sleepFor(std::chrono::milliseconds(1'000));\n", []),
    ("qStringLiteral", 'co_await f(QStringLiteral("x"));\n', [TEMPORARY + " (QStringLiteral)"]),
    ("stringLiteralOperator", 'const auto r = co_await api.get(u"/api/ping"_s);\n', [TEMPORARY + ' (u"..."_s)']),
    ("bracedList", "co_await f(path, {.query = query});\n", [TEMPORARY + " (braced list)"]),
    ("bracedTemporary", "co_await f(Options{1, 2});\n", [TEMPORARY + " (braced list)"]),
    ("lambda", "co_await runOffThread([this] { return 1; });\n", [TEMPORARY + " (lambda)"]),
    ("lambdaWithParameters", "co_await runOffThread([](int a) { return a; });\n", [TEMPORARY + " (lambda)"]),
    ("acrossContinuationLines", 'const auto r = co_await client.post(path,\n                                   u"body"_s);\n',
     [TEMPORARY + ' (u"..."_s)']),
    ("ifCondition", "if (co_await ready())\n    co_return;\n", [CONDITION + " if"]),
    ("negatedIfCondition", "if (!(co_await ready()).ok()) {\n}\n", [CONDITION + " if"]),
    ("ifConditionOnTheNextLine", "if (a &&\n    co_await ready())\n    co_return;\n", [CONDITION + " if"]),
    ("switchCondition", "switch (co_await kind()) {\ndefault:\n    break;\n}\n", [CONDITION + " switch"]),
    ("whileCondition", "while (co_await more())\n    ++n;\n", [CONDITION + " while"]),
    ("doWhileCondition", "do {\n    ++n;\n} while (co_await more());\n", [CONDITION + " while"]),
]


def run_checker(snippet):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sample.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write("QCoro::Task<> sample()\n{\n" + snippet + "}\n")
        done = subprocess.run([sys.executable, CHECKER, path], capture_output=True, text=True)
        return done.returncode, done.stdout


class CoAwaitCheckTest(unittest.TestCase):
    def test_cases(self):
        for name, snippet, expected in CASES:
            with self.subTest(name):
                code, output = run_checker(snippet)
                findings = [line for line in output.splitlines() if line]
                self.assertEqual(code, 1 if expected else 0, output)
                self.assertEqual(len(findings), len(expected), output)
                for finding, rule in zip(findings, expected):
                    self.assertIn(rule, finding)

    def test_names_the_line_of_the_await(self):
        code, output = run_checker('int a = 0;\nco_await f(QStringLiteral("x"));\n')
        self.assertEqual(code, 1)
        self.assertIn("sample.cpp:4:", output)


if __name__ == "__main__":
    unittest.main()
