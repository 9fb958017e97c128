import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain Node script without type declarations
import { junitStage, playwrightStage, readStages, summaryLines } from "./test-summary.mjs";

const SCRIPTS = __dirname;
const ROOT = join(SCRIPTS, "..");

const junit = (...cases: string[]) => `<testsuite name="s">${cases.join("")}</testsuite>`;
const passing = (name: string) => `<testcase name="${name}" classname="${name}" status="run"></testcase>`;
const failing = (name: string) => `<testcase name="${name}" classname="${name}" status="fail"><failure message=""/></testcase>`;
const skipped = (name: string) => `<testcase name="${name}" classname="${name}" status="notrun"><skipped/></testcase>`;

describe("a stage's cases with the second tries of its failures", () => {
  it.each([
    ["passed first", junit(passing("a")), undefined, { outcome: "passed", flaky: false }],
    ["failed, not retried", junit(failing("a")), undefined, { outcome: "failed", flaky: false }],
    ["failed, passed on retry", junit(failing("a")), junit(passing("a")), { outcome: "passed", flaky: true }],
    ["failed twice", junit(failing("a")), junit(failing("a")), { outcome: "failed", flaky: false }],
    ["failed, retry lost it", junit(failing("a")), junit(passing("b")), { outcome: "failed", flaky: false }],
    ["skipped", junit(skipped("a")), undefined, { outcome: "skipped", flaky: false }],
  ])("%s", (_label, first, retry, expected) => {
    expect(junitStage(first, retry)).toEqual([{ name: "a", ...expected }]);
  });

  it("keeps the worst outcome of a name listed twice", () => {
    expect(junitStage(junit(failing("a"), passing("a")), undefined)).toEqual([{ name: "a", outcome: "failed", flaky: false }]);
  });
});

describe("the closing lines", () => {
  it("names each flaky test on its own line before a total of the usual form", () => {
    const lines = summaryLines([
      { file: "ctest.xml", cases: [{ name: "app.wall", outcome: "passed", flaky: true }] },
      {
        file: "e2e.json",
        cases: [
          { name: "chat.e2e.ts › sends", outcome: "passed", flaky: false },
          { name: "wall.e2e.ts › swaps", outcome: "failed", flaky: false },
        ],
      },
    ]);
    expect(lines).toEqual([
      "ctest.xml: 1 passed, 0 failed, 0 skipped",
      "e2e.json: 1 passed, 1 failed, 0 skipped",
      "flaky: ctest.xml: app.wall (passed on its second try)",
      "total: 2 passed, 1 failed, 0 skipped",
    ]);
  });

  it("counts a journey run that broke before its tests as failed", () => {
    const cases = playwrightStage(JSON.stringify({ suites: [], errors: [{ message: "webServer timed out\nmore" }] }));
    expect(cases).toEqual([{ name: "error: webServer timed out", outcome: "failed", flaky: false }]);
  });
});

// The real runners, each with a test that fails once and then passes.
describe("tests that pass only on their second try, from the real runners", () => {
  it("CTest: the stage reruns the failures and the summary names the flaky one", () => {
    const work = mkdtempSync(join(tmpdir(), "ctest-stage-"));
    const mark = join(work, "tried");
    writeFileSync(
      join(work, "CTestTestfile.cmake"),
      [
        'add_test(steady "sh" "-c" "exit 0")',
        `add_test(once "sh" "-c" "test -e ${mark} || { touch ${mark}; exit 1; }")`,
        'add_test(broken "sh" "-c" "exit 1")',
      ].join("\n"),
    );
    const reports = join(work, "reports");
    mkdirSync(reports);
    const stage = spawnSync("bash", [join(SCRIPTS, "ctest-stage.sh"), work, join(reports, "ctest.xml")], {
      encoding: "utf8",
    });
    // "broken" failed twice, so the stage fails.
    expect(stage.status).not.toBe(0);
    expect(summaryLines(readStages(reports))).toEqual([
      "ctest.xml: 2 passed, 1 failed, 0 skipped",
      "flaky: ctest.xml: once (passed on its second try)",
      "total: 2 passed, 1 failed, 0 skipped",
    ]);
  });

  it("Playwright: a journey that passed on its retry is named from the JSON report", () => {
    const work = mkdtempSync(join(tmpdir(), "journey-stage-"));
    const reports = join(work, "reports");
    mkdirSync(reports);
    const run = spawnSync(
      "npx",
      [
        "playwright",
        "test",
        "-c",
        join(SCRIPTS, "fixtures/flaky-journey/playwright.config.ts"),
        "--retries=1",
        "--reporter=json",
      ],
      {
        cwd: ROOT,
        encoding: "utf8",
        env: {
          ...process.env,
          FIXTURE_MARK: join(work, "tried"),
          FIXTURE_OUT: join(work, "results"),
          PLAYWRIGHT_JSON_OUTPUT_NAME: join(reports, "e2e.json"),
        },
      },
    );
    expect(run.status).not.toBe(0);
    expect(summaryLines(readStages(reports))).toEqual([
      "e2e.json: 2 passed, 1 failed, 1 skipped",
      "flaky: e2e.json: journeys.fixture.ts › fails once (passed on its second try)",
      "total: 2 passed, 1 failed, 1 skipped",
    ]);
  }, 60_000);

  it("the command line prints the same lines", () => {
    const reports = mkdtempSync(join(tmpdir(), "summary-"));
    writeFileSync(join(reports, "units.xml"), junit(failing("a"), passing("b")));
    writeFileSync(join(reports, "units.retry.xml"), junit(passing("a")));
    const out = execFileSync("node", [join(SCRIPTS, "test-summary.mjs"), reports], { encoding: "utf8" });
    expect(out.trim().split("\n")).toEqual([
      "units.xml: 2 passed, 0 failed, 0 skipped",
      "flaky: units.xml: a (passed on its second try)",
      "total: 2 passed, 0 failed, 0 skipped",
    ]);
  });
});
