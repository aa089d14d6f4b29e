import { storeContext } from "../../components/store-context";
import type { MeaningStore, MeaningStoreState } from "./meaning-store";

const meaning = storeContext<MeaningStoreState, MeaningStore>("meaning store");

export const MeaningStoreContext = meaning.Context;
/** One value of search by meaning: its status and what it found. */
export const useMeaning = meaning.useValue;
