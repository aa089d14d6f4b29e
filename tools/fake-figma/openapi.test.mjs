// The fake service's answers checked against Figma's own OpenAPI description
// (@figma/rest-api-spec, installed with the interface's packages).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseYaml } from "./yaml-lite.mjs";
import { SchemaChecker } from "./schema-check.mjs";
import { startFakeFigma } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const fixtures = process.env.TESSARY_FIGMA_FIXTURES ?? join(root, "..", "shared", "fixtures", "figma");
const description = parseYaml(
  readFileSync(join(root, "ui", "node_modules", "@figma", "rest-api-spec", "openapi", "openapi.yaml"), "utf8"),
);

// Where Figma's real answers (the fixtures) differ from its own description. Only these may
// show up, and only in answers that carry fixture content.
const REAL_DATA_DEVIATIONS = [
  /\.absoluteRenderBounds: matches 0 of oneOf/, // {x:null,y:null,...} for invisible nodes
  /\.transitionEasing: "CUSTOM_BEZIER" is not one of/, // an older easing name
  /\.styleOverrideTable\.[^.]+\.fills\[\d+\]: matches 0 of oneOf/, // IMAGE fills with imageRef null
  /^\$\.nodes\.[^.]+: expected object, got null$/, // unknown ids map to null, as the description's text says
];

function responseSchema(name) {
  return description.components.responses[name].content["application/json"].schema;
}

function operationResponse(path, status) {
  const response = description.paths[path].get.responses[String(status)];
  const name = response.$ref.split("/").pop();
  return responseSchema(name);
}

let fake;
before(async () => {
  fake = await startFakeFigma({ files: [fixtures], clientId: "AbCdEfGhIjKlMnOpQrStUv", clientSecret: "s".repeat(40) });
  await fetch(`${fake.url}/__control/files`, {
    method: "POST",
    body: JSON.stringify({ key: "Generated123", generate: { pages: 3, framesPerPage: 4 } }),
  });
});
after(() => fake.close());

async function answer(path) {
  const response = await fetch(fake.url + path, { headers: { Authorization: "Bearer figu_test" } });
  return { status: response.status, body: await response.json() };
}

function check(value, schema, { optional = [], realData = false } = {}) {
  const errors = new SchemaChecker(description, { optional }).check(value, schema);
  const unexpected = realData ? errors.filter((e) => !REAL_DATA_DEVIATIONS.some((known) => known.test(e))) : errors;
  assert.deepEqual(unexpected, []);
}

const SUCCESS_CASES = [
  { path: "/v1/me", operation: "/v1/me" },
  { path: "/v1/files/Generated123", operation: "/v1/files/{file_key}" },
  { path: "/v1/files/Generated123?depth=1", operation: "/v1/files/{file_key}", optional: ["children"] },
  { path: "/v1/files/Generated123?depth=2", operation: "/v1/files/{file_key}", optional: ["children"] },
  { path: "/v1/files/design-tokens-file", operation: "/v1/files/{file_key}", realData: true },
  { path: "/v1/files/design-tokens-file?depth=1", operation: "/v1/files/{file_key}", optional: ["children"] },
  { path: "/v1/files/govuk-header-node", operation: "/v1/files/{file_key}", realData: true },
  { path: "/v1/files/govuk-get-started-page-node", operation: "/v1/files/{file_key}", realData: true },
  { path: "/v1/files/govuk-tag-node", operation: "/v1/files/{file_key}", realData: true },
  { path: "/v1/files/Generated123/nodes?ids=1:0,2:1,9:9&depth=1", operation: "/v1/files/{file_key}/nodes", optional: ["children"], realData: true },
  { path: "/v1/files/govuk-tag-node/nodes?ids=147%3A17", operation: "/v1/files/{file_key}/nodes", realData: true },
  { path: "/v1/images/Generated123?ids=1:1,1:2,9:9&format=jpg&scale=1", operation: "/v1/images/{file_key}" },
  { path: "/v1/files/Generated123/meta", operation: "/v1/files/{file_key}/meta" },
  { path: "/v1/files/design-tokens-file/meta", operation: "/v1/files/{file_key}/meta" },
  { path: "/v1/teams/1234567890/projects", operation: "/v1/teams/{team_id}/projects" },
  { path: "/v1/projects/1001/files", operation: "/v1/projects/{project_id}/files" },
];

for (const c of SUCCESS_CASES) {
  test(`${c.path} matches Figma's description of a 200 answer`, async () => {
    const { status, body } = await answer(c.path);
    assert.equal(status, 200);
    check(body, operationResponse(c.operation, 200), c);
  });
}

const FAULT_CASES = [
  { kind: "rate-limit", path: "/v1/files/Generated123", operation: "/v1/files/{file_key}", status: 429 },
  { kind: "too-large", path: "/v1/files/Generated123", operation: "/v1/files/{file_key}", status: 400 },
  { kind: "server-error", path: "/v1/files/Generated123/nodes?ids=1:1", operation: "/v1/files/{file_key}/nodes", status: 500 },
  { kind: "render-timeout", path: "/v1/images/Generated123?ids=1:1", operation: "/v1/images/{file_key}", status: 400 },
];

for (const c of FAULT_CASES) {
  test(`a scripted ${c.kind} answer matches Figma's description of a ${c.status}`, async () => {
    await fetch(`${fake.url}/__control/faults`, { method: "POST", body: JSON.stringify({ faults: [{ kind: c.kind, times: 1 }] }) });
    const { status, body } = await answer(c.path);
    assert.equal(status, c.status);
    check(body, operationResponse(c.operation, c.status));
  });
}

test("not found and bad request answers match Figma's description", async () => {
  const missing = await answer("/v1/files/NoSuchKey");
  assert.equal(missing.status, 404);
  check(missing.body, operationResponse("/v1/files/{file_key}", 404));
  const noIds = await answer("/v1/files/Generated123/nodes?ids=");
  assert.equal(noIds.status, 400);
  check(noIds.body, operationResponse("/v1/files/{file_key}/nodes", 400));
});

test("the checker itself reports what does not conform", () => {
  const schema = operationResponse("/v1/images/{file_key}", 200);
  const errors = new SchemaChecker(description).check({ images: { "1:2": 5 } }, schema);
  assert.deepEqual(errors, ["$: missing err", "$.images.1:2: expected string or null, got integer"]);
  const node = new SchemaChecker(description).check({ id: "1:2", name: "x", type: "NOPE" }, { $ref: "#/components/schemas/Node" });
  assert.deepEqual(node, ['$: unknown type "NOPE"']);
});
