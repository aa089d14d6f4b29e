import { createContext, useContext } from "react";
import { useStore, type StoreApi } from "zustand";

/**
 * A React context for one store, the hook that gives the store, and the hook that reads one
 * value of it (the view re-renders when that value changes). Both fail when no view above
 * provides the store, naming it.
 */
export function storeContext<S, Store extends StoreApi<S> = StoreApi<S>>(name: string) {
  const Context = createContext<Store | null>(null);
  const useProvided = (): Store => {
    const store = useContext(Context);
    if (!store) throw new Error(`The ${name} is missing from the view tree.`);
    return store;
  };
  const useValue = <T,>(select: (state: S) => T): T => useStore(useProvided(), select);
  return { Context, useProvided, useValue };
}
