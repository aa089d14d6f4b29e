// The .deb that `make package` builds: its fields, files and checks (lintian, AppStream, the
// desktop entry), then the binary unpacked into a throwaway root and started under Xvfb.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession, pageOf, removeTempHome, startDriver, tempHome, waitFor } from "./support/webdriver.mjs";

const buildDir = process.env.TESSARY_BUILD_DIR ?? "build";
const scratch = mkdtempSync(join(tmpdir(), "tessary-package-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: "utf8", maxBuffer: 1 << 26, ...options });

/** Builds the package from the build tree into the scratch folder and returns its path. */
function buildPackage() {
  run("cpack", ["--config", join(buildDir, "CPackConfig.cmake"), "-B", scratch], { stdio: ["ignore", "pipe", "pipe"] });
  const debs = readdirSync(scratch).filter((name) => name.endsWith(".deb"));
  assert.equal(debs.length, 1, `one package in ${scratch}: ${debs}`);
  return join(scratch, debs[0]);
}

const deb = buildPackage();
const root = join(scratch, "root");
run("dpkg", ["-x", deb, root]);
const desktopEntry = join(root, "usr/share/applications/app.tessary.desktop.desktop");

test("the package holds the app, its desktop entry, icons, metainfo and computed dependencies", () => {
  const field = (name) => run("dpkg-deb", ["-f", deb, name]).trim();
  assert.equal(field("Package"), "tessary");
  assert.equal(field("Section"), "graphics");
  const depends = field("Depends").split(/,\s*/).map((entry) => entry.split(" ")[0]);
  for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libsqlite3-0", "libsecret-1-0", "libtorch1.13", "libsentencepiece0", "fonts-noto-color-emoji"]) {
    assert.ok(depends.includes(library), `Depends names ${library}: ${depends}`);
  }

  const files = run("dpkg-deb", ["-c", deb]).split("\n").map((line) => line.split(/\s+/).pop()?.replace(/^\./, ""));
  for (const path of [
    "/usr/bin/tessary",
    "/usr/lib/tessary/meaning/libtessary-meaning.so",
    "/usr/lib/tessary/meaning/libtessary-tokenizer.so",
    "/usr/lib/tessary/meaning/tessary-meaning-engine",
    "/usr/share/applications/app.tessary.desktop.desktop",
    "/usr/share/metainfo/app.tessary.desktop.metainfo.xml",
    "/usr/share/icons/hicolor/scalable/apps/app.tessary.desktop.svg",
    ...[16, 32, 48, 128, 256, 512].map((size) => `/usr/share/icons/hicolor/${size}x${size}/apps/app.tessary.desktop.png`),
    "/usr/share/man/man1/tessary.1.gz",
    "/usr/share/doc/tessary/copyright",
    "/usr/share/doc/tessary/changelog.gz",
  ]) {
    assert.ok(files.includes(path), `the package holds ${path}`);
  }
  // Stripped: the debug information of a development build stays out of the package.
  assert.doesNotMatch(run("file", ["-b", join(root, "usr/bin/tessary")]), /not stripped/);

  const entry = readFileSync(desktopEntry, "utf8");
  for (const line of ["Exec=tessary", "Icon=app.tessary.desktop", "Categories=Graphics;X-Design;", "StartupWMClass=Tessary"]) {
    assert.ok(entry.split("\n").includes(line), `the desktop entry has ${line}`);
  }
});

test("lintian, appstreamcli and desktop-file-validate accept it", () => {
  const lintian = run("lintian", ["--pedantic", deb], { stdio: ["ignore", "pipe", "pipe"] });
  assert.deepEqual(lintian.split("\n").filter((line) => /^[EW]: /.test(line)), [], lintian);
  run("appstreamcli", ["validate", "--no-net", "--pedantic", join(root, "usr/share/metainfo/app.tessary.desktop.metainfo.xml")]);
  run("desktop-file-validate", [desktopEntry]);
});

test("the unpacked binary starts under Xvfb: its window shows the interface", async () => {
  const home = tempHome();
  const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
  try {
    const session = await openSession(driver, { app: join(root, "usr/bin/tessary") });
    try {
      assert.equal(await session.url(), "tessary://app/index.html");
      await pageOf(session).waitForText("Explore the sample library", 30000);
      // The window's class is the one the desktop entry names, so launchers match the two.
      const tree = await waitFor(() => {
        const listing = run("xwininfo", ["-root", "-tree"]);
        return listing.includes('("tessary" "Tessary")') && listing;
      }, { what: "a window of class Tessary" });
      assert.match(tree, /"Tessary": \("tessary" "Tessary"\)/);
    } finally {
      await session.close();
    }
  } finally {
    await driver.stop();
    removeTempHome(home);
  }
});
