import { fileSizeOf } from "./fileSize";

describe("fileSizeOf", () => {
  it.each([
    ['{"file_size":1536}', 1536],
    ['{"file_size":1536,"other":true}', 1536],
    [null, null],
    ["", null],
    ["not json", null],
    ["null", null],
    ["[]", null],
    ['{"other":1}', null],
    ['{"file_size":0}', null],
    ['{"file_size":-5}', null],
    ['{"file_size":"1536"}', null],
    ['{"file_size":1e999}', null], // parses as Infinity
    ['{"file_size":null}', null],
  ])("%s -> %s", (metadata, size) => {
    expect(fileSizeOf(metadata)).toBe(size);
  });
});
