// Adds up the reports of every test stage into one closing line, and names before it
// every test that passed only on a second try.
//
// The folder holds one report per stage: JUnit (`NAME.xml`) or Playwright's JSON
// (`NAME.json`). A stage that runs its failures once more writes their second tries
// beside the first as `NAME.retry.xml`: a case that failed first and passed then
// counts as passed and is named as flaky; one that failed both times is failed.
// Playwright's own JUnit report counts a test that passed on its retry as a plain
// pass, so the journeys are read from its JSON report, which says "flaky".
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

/** @typedef {"passed" | "failed" | "skipped"} Outcome */
/** @typedef {{ name: string, outcome: Outcome, flaky: boolean }} Case */

/**
 * The cases of a JUnit report, in order, keyed by suite, class and name.
 * @param {string} xml
 * @returns {Map<string, Outcome>}
 */
export function junitCases(xml) {
  const cases = new Map();
  // Count test cases one by one (suite totals differ in meaning between runners):
  // each case runs from its own tag to the next case or the end of its suite.
  for (const part of xml.split(/<testcase\b/).slice(1)) {
    const testCase = part.split(/<\/testsuite>/)[0];
    const head = testCase.slice(0, testCase.indexOf(">") + 1);
    const attribute = (key) => new RegExp(`\\b${key}="([^"]*)"`).exec(head)?.[1] ?? "";
    let outcome = "passed";
    if (/<(failure|error)\b/.test(testCase) || /\bstatus="fail/.test(head)) outcome = "failed";
    else if (/<skipped\b/.test(testCase) || /\bstatus="(notrun|disabled)"/.test(head)) outcome = "skipped";
    // CTest gives each test its own name as its class too.
    const [className, name] = [attribute("classname"), attribute("name")];
    const key = className && className !== name ? `${className} › ${name}` : name;
    // A name seen twice in one report (a runner that lists an attempt per line) keeps
    // its worst outcome, so a failure is never hidden behind a later line.
    if (cases.get(key) !== "failed") cases.set(key, outcome);
  }
  return cases;
}

/**
 * A stage's cases from its first report and, if any, the second tries of its failures.
 * @param {string} first JUnit text
 * @param {string | undefined} retry JUnit text of the second tries
 * @returns {Case[]}
 */
export function junitStage(first, retry) {
  const retried = retry === undefined ? new Map() : junitCases(retry);
  return [...junitCases(first)].map(([name, outcome]) => {
    if (outcome !== "failed" || retried.get(name) !== "passed") return { name, outcome, flaky: false };
    return { name, outcome: "passed", flaky: true };
  });
}

/**
 * The tests of a Playwright JSON report.
 * @param {string} text
 * @returns {Case[]}
 */
export function playwrightStage(text) {
  const report = JSON.parse(text);
  /** @type {Case[]} */
  const cases = [];
  const walk = (suite, file) => {
    for (const spec of suite.specs ?? []) {
      for (const test of spec.tests ?? []) {
        const name = [file, test.projectName, spec.title].filter(Boolean).join(" › ");
        const status = test.status;
        if (status === "skipped") cases.push({ name, outcome: "skipped", flaky: false });
        else if (status === "expected") cases.push({ name, outcome: "passed", flaky: false });
        else if (status === "flaky") cases.push({ name, outcome: "passed", flaky: true });
        else cases.push({ name, outcome: "failed", flaky: false });
      }
    }
    for (const child of suite.suites ?? []) walk(child, file ?? child.file);
  };
  for (const suite of report.suites ?? []) walk(suite, suite.file);
  // A run that broke before its tests (a config or web server failing) lists them
  // nowhere; its errors still make the stage fail.
  for (const error of report.errors ?? []) {
    cases.push({ name: `error: ${String(error.message ?? "").split("\n")[0]}`, outcome: "failed", flaky: false });
  }
  return cases;
}

/**
 * Every stage's report in a folder, each with its cases.
 * @param {string} folder
 * @returns {{ file: string, cases: Case[] }[]}
 */
export function readStages(folder) {
  const files = readdirSync(folder).sort();
  const stages = [];
  for (const file of files) {
    const path = join(folder, file);
    if (file.endsWith(".retry.xml")) continue;
    if (file.endsWith(".xml")) {
      const retryFile = file.replace(/\.xml$/, ".retry.xml");
      const retry = files.includes(retryFile) ? readFileSync(join(folder, retryFile), "utf8") : undefined;
      stages.push({ file, cases: junitStage(readFileSync(path, "utf8"), retry) });
    } else if (file.endsWith(".json")) {
      stages.push({ file, cases: playwrightStage(readFileSync(path, "utf8")) });
    }
  }
  return stages;
}

/**
 * The lines the test run closes with: one per stage, a "flaky:" line for every test
 * that passed only on its second try, and the total.
 * @param {{ file: string, cases: Case[] }[]} stages
 * @returns {string[]}
 */
export function summaryLines(stages) {
  const lines = [];
  const flaky = [];
  const total = { passed: 0, failed: 0, skipped: 0 };
  for (const { file, cases } of stages) {
    const counts = { passed: 0, failed: 0, skipped: 0 };
    for (const testCase of cases) {
      counts[testCase.outcome]++;
      if (testCase.flaky) flaky.push(`flaky: ${file}: ${testCase.name} (passed on its second try)`);
    }
    lines.push(`${file}: ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped`);
    total.passed += counts.passed;
    total.failed += counts.failed;
    total.skipped += counts.skipped;
  }
  return [...lines, ...flaky, `total: ${total.passed} passed, ${total.failed} failed, ${total.skipped} skipped`];
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  for (const line of summaryLines(readStages(process.argv[2] ?? "build/reports"))) console.log(line);
}
