// A YAML reader for the block-style subset that Figma's OpenAPI description is written in:
// block mappings and sequences, plain / quoted / multi-line scalars, "|" and "|-" block
// scalars, and empty flow collections. Used only by the fake service's tests (no YAML
// parser ships with node, and the tests use node built-ins alone).

function indentOf(line) {
  return line.length - line.trimStart().length;
}

function isBlank(line) {
  const trimmed = line.trim();
  return trimmed === "" || trimmed.startsWith("#");
}

// A mapping key: quoted, or plain up to the first ":" that a blank or the line end follows.
const KEY = /^("(?:[^"\\]|\\.)*"|'(?:[^']|'')*'|(?:[^\s"'#\-[{]|-\S)(?:[^:]|:(?!\s|$))*?):(?:\s+|$)/;

function scalar(text) {
  if (text === "" || text === "~" || text === "null") return null;
  if (text === "true") return true;
  if (text === "false") return false;
  if (/^-?(0|[1-9][0-9]*)$/.test(text)) return Number(text);
  if (/^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$/.test(text)) return Number(text);
  if (text === "[]") return [];
  if (text === "{}") return {};
  if (text.startsWith("[") && text.endsWith("]")) {
    return text.slice(1, -1).split(",").map((part) => scalar(part.trim()));
  }
  return text;
}

function unquoteKey(key) {
  if (key.startsWith('"')) return JSON.parse(key);
  if (key.startsWith("'")) return key.slice(1, -1).replace(/''/g, "'");
  return key.trim();
}

export function parseYaml(text) {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  let i = 0;

  const skipBlank = () => {
    while (i < lines.length && isBlank(lines[i])) i++;
  };

  // Folded continuation of a plain or quoted scalar: lines more indented than `parent`.
  function continuation(parent) {
    const parts = [];
    while (i < lines.length) {
      const line = lines[i];
      if (line.trim() === "") {
        parts.push("\n");
        i++;
        continue;
      }
      if (indentOf(line) <= parent) break;
      parts.push(line.trim());
      i++;
    }
    while (parts.length && parts[parts.length - 1] === "\n") parts.pop();
    return parts;
  }

  function fold(first, parts) {
    let out = first;
    for (const part of parts) {
      if (part === "\n") out += "\n";
      else out += (out === "" || out.endsWith("\n") ? "" : " ") + part;
    }
    return out;
  }

  function quoted(rest, parent) {
    const quote = rest[0];
    let source = rest;
    const closed = (s) => {
      if (quote === "'") return /^'(?:[^']|'')*'\s*$/.test(s);
      return /^"(?:[^"\\]|\\.)*"\s*$/.test(s);
    };
    while (!closed(source) && i < lines.length) {
      const line = lines[i++];
      if (line.trim() === "") {
        source += "\n";
      } else if (quote === '"' && /(^|[^\\])(\\\\)*\\$/.test(source)) {
        source = source.slice(0, -1) + line.trim(); // an escaped line break joins without a blank
      } else {
        source += (source.endsWith("\n") ? "" : " ") + line.trim();
      }
    }
    source = source.trim();
    if (quote === "'") return source.slice(1, -1).replace(/''/g, "'");
    // YAML's escaped blank ("\ ") has no JSON form; the other escapes used here are JSON's.
    const json = source.replace(/\\(.)/gs, (pair, c) => (c === " " ? " " : pair)).replace(/\n/g, "\\n");
    return JSON.parse(json);
  }

  function blockScalar(header, parent) {
    const keepLast = header === "|";
    const body = [];
    let blockIndent = -1;
    while (i < lines.length) {
      const line = lines[i];
      if (line.trim() === "") {
        body.push("");
        i++;
        continue;
      }
      const indent = indentOf(line);
      if (indent <= parent) break;
      if (blockIndent < 0) blockIndent = indent;
      body.push(line.slice(blockIndent));
      i++;
    }
    while (body.length && body[body.length - 1] === "") body.pop();
    return body.join("\n") + (keepLast && body.length ? "\n" : "");
  }

  // The value after "key:" or "- " on the current line (already consumed).
  function value(rest, parent) {
    if (rest === "") {
      skipBlank();
      if (i >= lines.length) return null;
      const indent = indentOf(lines[i]);
      if (indent > parent) return node(indent);
      if (indent === parent && lines[i].trimStart().startsWith("- ")) return sequence(indent);
      return null;
    }
    if (rest === "|" || rest === "|-" || rest === ">" || rest === ">-") return blockScalar(rest, parent);
    if (rest.startsWith('"') || rest.startsWith("'")) return quoted(rest, parent);
    return scalar(fold(rest, continuation(parent)));
  }

  function node(indent) {
    skipBlank();
    const trimmed = lines[i].trimStart();
    if (trimmed === "-" || trimmed.startsWith("- ")) return sequence(indent);
    return mapping(indent);
  }

  function mapping(indent) {
    const out = {};
    while (true) {
      skipBlank();
      if (i >= lines.length) break;
      const line = lines[i];
      if (indentOf(line) !== indent) break;
      const content = line.slice(indent);
      if (content.startsWith("- ")) break;
      const match = content.match(KEY);
      if (!match) throw new Error(`line ${i + 1}: expected a key: ${line}`);
      i++;
      out[unquoteKey(match[1])] = value(content.slice(match[0].length).trim(), indent);
    }
    return out;
  }

  function sequence(indent) {
    const out = [];
    while (true) {
      skipBlank();
      if (i >= lines.length) break;
      const line = lines[i];
      if (indentOf(line) !== indent) break;
      const content = line.slice(indent);
      if (!(content === "-" || content.startsWith("- "))) break;
      const rest = content.slice(2).trim();
      if (rest !== "" && KEY.test(rest) && !rest.startsWith('"') && !rest.startsWith("'")) {
        // "- key: value": a mapping whose first entry sits on the dash line.
        const column = indent + 2 + (content.slice(2).length - content.slice(2).trimStart().length);
        lines[i] = " ".repeat(column) + rest;
        out.push(mapping(column));
      } else {
        i++;
        out.push(value(rest, indent));
      }
    }
    return out;
  }

  skipBlank();
  return node(indentOf(lines[i]));
}
