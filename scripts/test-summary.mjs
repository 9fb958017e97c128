// Adds up the JUnit reports of every test stage into one closing line.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const folder = process.argv[2] ?? "build/reports";
let passed = 0;
let failed = 0;
let skipped = 0;
for (const file of readdirSync(folder).filter((name) => name.endsWith(".xml")).sort()) {
  const xml = readFileSync(join(folder, file), "utf8");
  // Count test cases one by one (suite totals differ in meaning between runners):
  // each case runs from its own tag to the next case or the end of its suite.
  const cases = xml.split(/<testcase\b/).slice(1).map((part) => part.split(/<\/testsuite>/)[0]);
  let p = 0, f = 0, s = 0;
  for (const testCase of cases) {
    if (/<(failure|error)\b/.test(testCase) || /^[^>]*status="fail/.test(testCase)) f++;
    else if (/<skipped\b/.test(testCase) || /^[^>]*status="(notrun|disabled)"/.test(testCase)) s++;
    else p++;
  }
  console.log(`${file}: ${p} passed, ${f} failed, ${s} skipped`);
  passed += p;
  failed += f;
  skipped += s;
}
console.log(`total: ${passed} passed, ${failed} failed, ${skipped} skipped`);
