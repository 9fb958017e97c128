import { describe, expect, it } from "vitest";
import { finiteNumber, firstHelixRecord, helixData, isObject, nonEmptyString, readJson, scalarText, stringOr } from "./json";

// One row per shape an outside answer can take where a field is expected, with what
// each reader makes of it: isObject, stringOr, nonEmptyString, scalarText, finiteNumber.
const SHAPES: Array<[string, unknown, boolean, string, string | null, string, number | null]> = [
  ["text", "abc", false, "abc", "abc", "abc", null],
  ["empty text", "", false, "", null, "", null],
  ["zero", 0, false, "", null, "0", 0],
  ["a fraction", 12.5, false, "", null, "12.5", 12.5],
  ["infinity", Number.POSITIVE_INFINITY, false, "", null, "Infinity", null],
  ["NaN", Number.NaN, false, "", null, "NaN", null],
  ["true", true, false, "", null, "true", null],
  ["null", null, false, "", null, "", null],
  ["nothing", undefined, false, "", null, "", null],
  ["a list", ["a"], false, "", null, "", null],
  ["an object", { a: 1 }, true, "", null, "", null],
];

describe("JSON readers", () => {
  it.each(SHAPES)("read %s", (_shape, value, object, text, nonEmpty, scalar, number) => {
    expect([isObject(value), stringOr(value), nonEmptyString(value), scalarText(value), finiteNumber(value)]).toEqual([
      object,
      text,
      nonEmpty,
      scalar,
      number,
    ]);
  });

  it("keeps a given fallback for anything that is not a string", () => {
    expect(stringOr(7, "none")).toBe("none");
    expect(stringOr("", "none")).toBe("");
  });

  it.each([
    ["a list under data", { data: [{ id: "1" }, 2] }, [{ id: "1" }, 2], { id: "1" }],
    ["an empty list", { data: [] }, [], null],
    ["a first entry that is no object", { data: [null, { id: "2" }] }, [null, { id: "2" }], null],
    ["data that is no list", { data: { id: "1" } }, null, null],
    ["no data", { total: 3 }, null, null],
    ["a bare list", [{ id: "1" }], null, null],
    ["null", null, null, null],
  ])("reads Helix's data from %s", (_case, body, data, first) => {
    expect(helixData(body)).toEqual(data);
    expect(firstHelixRecord(body)).toEqual(first);
  });

  it("parses a JSON body and refuses one that is not JSON", async () => {
    await expect(readJson(new Response('{"data":[1]}'))).resolves.toEqual({ data: [1] });
    await expect(readJson(new Response("<html>proxy</html>"))).rejects.toThrow(SyntaxError);
  });
});
