import { libraryFrame } from "../../test-support/indexed-file-fixtures";
import type { SearchRequest, SearchWindow } from "../../model/search-results";
import { createResultRows, HELD_BLOCKS, ROW_BLOCK } from "./result-rows";

// A list of `shown` results of which the fake library answers any window, recording each ask.
function fakeLibrary(shown: number) {
  const asked: SearchRequest[] = [];
  let version = 1;
  let failing = false;
  const window = (request: SearchRequest): SearchWindow => ({
    query: request.query,
    total: shown,
    pages: [],
    shown,
    offset: request.offset,
    rows: Array.from({ length: Math.max(0, Math.min(request.limit, shown - request.offset)) }, (_, i) => ({
      ...libraryFrame({ id: `frame-${request.offset + i}-v${version}` }),
      score: 1,
      matchedFields: [],
    })),
    version,
  });
  return {
    asked,
    changeLibrary: () => (version += 1),
    fail: (on: boolean) => (failing = on),
    search: (request: SearchRequest) => {
      asked.push(request);
      return failing ? Promise.reject(new Error("The library failed")) : Promise.resolve(window(request));
    },
    firstWindow: () => window({ query: "", fileId: null, pageName: null, offset: 0, limit: ROW_BLOCK }),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const list = { query: "", fileId: null, pageName: null };

describe("the rows of a list of results", () => {
  it("starts from the first window it is given and fetches each further block once", async () => {
    const library = fakeLibrary(1000);
    const rows = createResultRows(list, library.search, library.firstWindow());
    expect(rows.getState()).toMatchObject({ ready: true, count: 1000 });
    rows.ensure(0, 150);
    rows.ensure(30, 170);
    await settle();
    expect(library.asked.map((request) => request.offset)).toEqual([60, 120]);
    expect(rows.getState().rowAt(149)?.id).toBe("frame-149-v1");
    expect(rows.getState().rowAt(180)).toBeUndefined();
  });

  it("holds only the blocks near where the list was last looked at", async () => {
    const library = fakeLibrary(100_000);
    const rows = createResultRows(list, library.search);
    await settle();
    for (let block = 0; block < HELD_BLOCKS + 10; block += 1) {
      rows.ensure(block * ROW_BLOCK, (block + 1) * ROW_BLOCK);
      await settle();
    }
    const state = rows.getState();
    expect(state.rowAt(0)).toBeUndefined();
    expect(state.rowAt((HELD_BLOCKS + 9) * ROW_BLOCK)?.id).toBe(`frame-${(HELD_BLOCKS + 9) * ROW_BLOCK}-v1`);
    // A block let go is fetched again when the list comes back to it.
    library.asked.length = 0;
    rows.ensure(0, ROW_BLOCK);
    await settle();
    expect(library.asked.map((request) => request.offset)).toEqual([0]);
    expect(rows.getState().rowAt(0)?.id).toBe("frame-0-v1");
  });

  it("lets go of every row fetched before the library changed", async () => {
    const library = fakeLibrary(1000);
    const rows = createResultRows(list, library.search, library.firstWindow());
    library.changeLibrary();
    rows.ensure(60, 120);
    await settle();
    expect(rows.getState().rowAt(60)?.id).toBe("frame-60-v2");
    expect(rows.getState().rowAt(0)).toBeUndefined();
  });

  it("reports a failed fetch and asks again when the rows are wanted again", async () => {
    const library = fakeLibrary(1000);
    const rows = createResultRows(list, library.search, library.firstWindow());
    library.fail(true);
    rows.ensure(60, 120);
    await settle();
    expect(rows.getState().error).toBe("The library failed");
    library.fail(false);
    rows.ensure(60, 120);
    await settle();
    expect(rows.getState()).toMatchObject({ error: null });
    expect(rows.getState().rowAt(60)?.id).toBe("frame-60-v1");
  });
});
