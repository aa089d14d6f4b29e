// The interface's lint: its imports run one way, from the page's start-up down to the helpers,
// and its features stand side by side. The TypeScript resolver lets the rule see the file an
// import really reaches, the extraction package's included.
import tsParser from "@typescript-eslint/parser";
import importPlugin from "eslint-plugin-import";

/** The layers, lowest first, each with what it holds. A layer imports only the layers below it. */
const LAYERS = [
  [["shared"], "helpers that know nothing of the product"],
  [["native"], "the desktop shell"],
  [["model"], "the records and the rules on them"],
  [["figma", "library"], "the Figma reads and the library repositories, side by side"],
  [["indexing"], "reading Figma files into payloads"],
  [["store"], "the application store"],
  [["components"], "the view parts the features share"],
  [["features"], "the features"],
  [["app"], "the root views and the stores put together"],
  [["main.tsx"], "the page's start-up"],
];

/** What each feature builds on besides the layers below: the other features stay out of reach. */
const FEATURE_USES = {
  "sign-in": [],
  import: ["sign-in"],
  search: ["watch", "meaning"],
  files: ["watch"],
  watch: ["meaning"],
  plugins: [],
  meaning: [],
};

const here = (folder) => `./${folder}`;

function layerZones() {
  const zones = [];
  LAYERS.forEach(([folders, holds], level) => {
    const above = LAYERS.slice(level + 1).flatMap(([upper]) => upper);
    for (const folder of folders) {
      const siblings = folders.filter((other) => other !== folder);
      for (const from of [...above, ...siblings]) {
        zones.push({
          target: here(folder),
          from: here(from),
          message: `${folder}/ (${holds}) stands below ${from} and must not import it.`,
        });
      }
    }
  });
  return zones;
}

function featureZones() {
  return Object.entries(FEATURE_USES).map(([feature, uses]) => ({
    target: here(`features/${feature}`),
    from: here("features"),
    except: [here(feature), ...uses.map(here)],
    message: `features/${feature} builds on ${uses.length ? uses.map((use) => `features/${use}`).join(" and ") : "no other feature"}; take what it shares from a lower layer.`,
  }));
}

const TESTS = ["**/*.test.ts", "**/*.test.tsx", "test-support/**", "bench/**"];

const rules = (zones) => ({ "import/no-restricted-paths": ["error", { zones }] });

export default [
  { ignores: ["node_modules/**", "dist/**"] },
  {
    files: ["**/*.ts", "**/*.tsx"],
    languageOptions: { parser: tsParser, ecmaVersion: "latest", sourceType: "module" },
    plugins: { import: importPlugin },
    settings: {
      "import/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import/resolver": { typescript: { project: "./tsconfig.json" } },
    },
    rules: {
      ...rules([...layerZones(), ...featureZones()]),
      // The extraction package is taken by its name, as the plugin takes it.
      "no-restricted-imports": [
        "error",
        { patterns: [{ group: ["**/packages/**"], message: "Import the extraction package by its name, @tessary/extraction." }] },
      ],
    },
  },
  {
    files: ["**/*.ts", "**/*.tsx"],
    ignores: TESTS,
    rules: rules([
      ...layerZones(),
      ...featureZones(),
      {
        target: ["./features/**/*.tsx", "./components/**/*.tsx", "./app/**/*.tsx"],
        from: ["./native", "./library", "./figma"],
        message: "A view reads the store and calls its actions; the shell, the library and Figma are the store's to reach.",
      },
      { target: "./", from: "./test-support", message: "Only tests use the test kits." },
    ]),
  },
];
