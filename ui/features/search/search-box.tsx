import { Search, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useApp } from "../../components/app-context";
import { useMeaning } from "../meaning/meaning-context";
import { MOST_PICTURE_BYTES, PICTURE_TOO_BIG, base64Of, pictureIn } from "../meaning/picture-file";

export function SearchBox() {
  const query = useApp((state) => state.query);
  const setQuery = useApp((state) => state.setQuery);
  // What the user typed shows at once; the search answers a moment later. The box follows the
  // state's text whenever something else (an import, a sign-out) sets it.
  const [text, setText] = useState(query);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(query), [query]);
  useEffect(() => input.current?.focus(), []);
  const meaningAvailable = useMeaning((state) => state.available);
  const searchByPicture = useMeaning((state) => state.searchByPicture);
  const [pictureFailure, setPictureFailure] = useState<string | null>(null);

  // A picture pasted into the box or dropped on it searches by that picture.
  const searchBy = (file: File, label: string) => {
    if (file.size > MOST_PICTURE_BYTES) {
      setPictureFailure(PICTURE_TOO_BIG);
      return;
    }
    setPictureFailure(null);
    base64Of(file)
      .then((base64) => searchByPicture(base64, label))
      .catch((error) => console.error("Tessary could not read the picture", error));
  };

  return (
    <section className="search-box">
      <p className="kicker kicker--icon">
        <Sparkles size={14} aria-hidden="true" />
        Local-first design memory
      </p>
      <label
        className="search-box__field"
        onDragOver={(event) => {
          if (meaningAvailable && event.dataTransfer.types.includes("Files")) event.preventDefault();
        }}
        onDrop={(event) => {
          const picture = meaningAvailable ? pictureIn(event.dataTransfer.files) : null;
          if (!picture) return;
          event.preventDefault();
          searchBy(picture, picture.name || "the dropped picture");
        }}
      >
        <Search size={22} aria-hidden="true" />
        <input
          ref={input}
          type="search"
          aria-label="Search designs"
          placeholder={
            meaningAvailable
              ? "Search designs, flows, states... or paste a picture"
              : "Search designs, flows, states, components..."
          }
          aria-describedby={pictureFailure ? "search-picture-failure" : undefined}
          value={text}
          onPaste={(event) => {
            const picture = meaningAvailable ? pictureIn(event.clipboardData.files) : null;
            if (!picture) return;
            event.preventDefault();
            searchBy(picture, "the pasted picture");
          }}
          onChange={(event) => {
            const next = event.target.value;
            setText(next);
            setQuery(next).catch((error) => console.error("Tessary search failed", error));
          }}
        />
      </label>
      {pictureFailure ? (
        <p className="search-box__failure" id="search-picture-failure" role="alert">
          {pictureFailure}
        </p>
      ) : null}
    </section>
  );
}
