// The plugin's tests run the built code.js; they use the interface's test runner and packages.
export default {
  resolve: { tsconfigPaths: true },
  test: { environment: "node", globals: true, include: ["test/**/*.test.ts"] },
};
