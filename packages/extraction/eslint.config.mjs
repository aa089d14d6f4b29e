// The extraction package's lint: it stands below both the interface and the plugin, so it
// imports neither. It is linted with the interface's packages.
import { createRequire } from "node:module";

const require = createRequire(new URL("../../ui/package.json", import.meta.url));
const tsParser = require("@typescript-eslint/parser");
const importPlugin = require("eslint-plugin-import");

export default [
  {
    files: ["**/*.ts"],
    languageOptions: { parser: tsParser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { import: importPlugin },
    settings: {
      "import/parsers": { "@typescript-eslint/parser": [".ts"] },
      "import/resolver": { typescript: true },
    },
    rules: {
      "import/no-restricted-paths": [
        "error",
        {
          zones: ["../../ui", "../../plugin"].map((from) => ({
            target: "./",
            from,
            message: "The extraction package is shared by the interface and the plugin, and imports neither.",
          })),
        },
      ],
    },
  },
];
