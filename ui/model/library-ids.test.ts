import { MemoryStorage } from "../test-support/memory-storage";
import { currentWorkspaceId, fileRowId, nodeRowId, workspaceIdForUser } from "./library-ids";
import { placeholderThumb } from "./placeholder-thumb";

describe("currentWorkspaceId", () => {
  it.each([
    ["the user's id", JSON.stringify({ id: "1234567", email: "ana@example.com" }), "workspace-1234567"],
    ["the e-mail when the id is empty", JSON.stringify({ id: "", email: "ana.b@example.com" }), "workspace-ana_b_example_com"],
    ["the e-mail when there is no id", JSON.stringify({ email: "ana+x@studio.io" }), "workspace-ana_x_studio_io"],
    ["only letters, digits, _ and - kept", JSON.stringify({ id: "a b/c_d-é" }), "workspace-a_b_c_d-_"],
    ["no id and no e-mail", JSON.stringify({ id: "", email: "" }), "local-workspace"],
    ["no stored user", null, "local-workspace"],
    ["an unreadable record", "{not json", "local-workspace"],
    ["a record that is not an object", "null", "local-workspace"],
  ])("uses %s", (_case, stored, expected) => {
    const storage = new MemoryStorage();
    if (stored !== null) storage.setItem("tessary-current-user", stored);
    expect(currentWorkspaceId(storage)).toBe(expected);
  });

  it("falls back to the local workspace without any storage", () => {
    expect(currentWorkspaceId(undefined)).toBe("local-workspace");
    expect(workspaceIdForUser(undefined)).toBe("local-workspace");
  });

  it("composes file, page and frame ids from the workspace and Figma's ids", () => {
    const fileId = fileRowId("workspace-42", "AbC123");
    expect(fileId).toBe("file-workspace-42-AbC123");
    expect(nodeRowId(fileId, "12:34")).toBe("file-workspace-42-AbC123-12:34");
  });
});

describe("placeholderThumb", () => {
  it.each([
    // (length + first code unit) mod 6
    ["1:1", "#c4b5fd"], // 3 + 49 = 52 → 4
    ["1:2", "#c4b5fd"], // same length and first character, same colour
    ["12:34", "#6ee7b7"], // 5 + 49 = 54 → 0
    ["2:1", "#67e8f9"], // 3 + 50 = 53 → 5
    ["frame-welcome", "#93c5fd"], // 13 + 102 = 115 → 1
    ["", "#6ee7b7"],
  ])("colours node %j with %s", (nodeId, colour) => {
    expect(placeholderThumb(nodeId)).toBe(`linear-gradient(135deg, ${colour}, #111827 72%)`);
  });
});
