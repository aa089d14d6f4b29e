// The plugin's lint: it takes the extraction code it shares with the interface from the package,
// by name, and nothing from the interface itself. Its tools are the interface's packages.
import { createRequire } from "node:module";

const require = createRequire(new URL("../ui/package.json", import.meta.url));
const tsParser = require("@typescript-eslint/parser");
const importPlugin = require("eslint-plugin-import");

export default [
  { ignores: ["dist/**"] },
  {
    files: ["**/*.ts"],
    languageOptions: { parser: tsParser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { import: importPlugin },
    settings: {
      "import/parsers": { "@typescript-eslint/parser": [".ts"] },
      "import/resolver": { typescript: { project: ["./tsconfig.json", "./test/tsconfig.json"], noWarnOnMultipleProjects: true } },
    },
    rules: {
      "import/no-restricted-paths": [
        "error",
        { zones: [{ target: "./", from: "../ui", message: "The plugin shares code with the interface through @tessary/extraction only." }] },
      ],
      "no-restricted-imports": [
        "error",
        { patterns: [{ group: ["**/packages/**"], message: "Import the extraction package by its name, @tessary/extraction." }] },
      ],
    },
  },
];
