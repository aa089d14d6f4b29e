import { Search, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useApp } from "../../components/app-context";

export function SearchBox() {
  const query = useApp((state) => state.query);
  const setQuery = useApp((state) => state.setQuery);
  // What the user typed shows at once; the search answers a moment later. The box follows the
  // state's text whenever something else (an import, a sign-out) sets it.
  const [text, setText] = useState(query);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(query), [query]);
  useEffect(() => input.current?.focus(), []);

  return (
    <section className="search-box">
      <p className="kicker kicker--icon">
        <Sparkles size={14} aria-hidden="true" />
        Local-first design memory
      </p>
      <label className="search-box__field">
        <Search size={22} aria-hidden="true" />
        <input
          ref={input}
          type="search"
          aria-label="Search designs"
          placeholder="Search designs, flows, states, components..."
          value={text}
          onChange={(event) => {
            const next = event.target.value;
            setText(next);
            setQuery(next).catch((error) => console.error("Tessary search failed", error));
          }}
        />
      </label>
    </section>
  );
}
