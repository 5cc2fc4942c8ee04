import { describe, expect, it } from "vitest";
import { placeUnder } from "./ColorPicker";

describe("colour picker place", () => {
  it.each([
    [{ bottom: 100, left: 30 }, 800, { top: 106, left: 30 }],
    [{ bottom: 700, left: 30 }, 800, { top: 670, left: 30 }],
  ])("under %j in a window %d high", (rect, height, place) => {
    expect(placeUnder(rect, height)).toEqual(place);
  });
});
