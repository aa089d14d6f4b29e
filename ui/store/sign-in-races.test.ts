import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { CURRENT_USER_KEY } from "../model/current-user";
import { createTestStore, serveLoginService, storeSignedIn, useTestLibrary } from "../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

it("stays signed out after a sign-out made while a reload reads the library", async () => {
  storeSignedIn(storage());
  const { repository, useRepository } = testLibrary();
  await repository.saveIndexedFile(indexedFile("k", [indexedPage("0:1", [indexedFrame("1:1")])]));
  const app = createTestStore();
  await app.getState().initialize();
  serveLoginService({});
  let release = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  useRepository({ ...repository, searchLibrary: async (request) => (await gate, repository.searchLibrary(request)) });

  const reloading = app.getState().initialize();
  await app.getState().signOutCompletely();
  release();
  await reloading;

  expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
  expect(app.getState()).toMatchObject({ currentUser: null, figmaUser: null, isFigmaConnected: false });
  expect(app.getState().files).toHaveLength(1);
});
