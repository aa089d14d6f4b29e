// Checks a JSON value against a schema of an OpenAPI 3.1 description: type (with "null" and
// type lists), enum, const, required, properties, additionalProperties, items, min/max
// items and numbers, allOf, anyOf, and oneOf (by its discriminator when it has one). Formats
// and patterns are not checked. Used by the fake service's tests only.

function typeOf(value) {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isInteger(value) ? "integer" : "number";
  return typeof value;
}

function typeMatches(value, type) {
  const actual = typeOf(value);
  if (type === "number") return actual === "number" || actual === "integer";
  return actual === type;
}

export class SchemaChecker {
  // options.optional: property names whose absence is not reported (depth-limited answers
  // leave out `children` where the tree was cut).
  constructor(document, options = {}) {
    this.document = document;
    this.optional = new Set(options.optional ?? []);
  }

  resolve(ref) {
    if (!ref.startsWith("#/")) throw new Error(`unsupported $ref ${ref}`);
    let target = this.document;
    for (const part of ref.slice(2).split("/")) {
      target = target?.[part.replace(/~1/g, "/").replace(/~0/g, "~")];
    }
    if (target === undefined) throw new Error(`unresolved $ref ${ref}`);
    return target;
  }

  // A list of "path: problem" texts; empty when the value conforms.
  check(value, schema, path = "$") {
    const errors = [];
    this.visit(value, schema, path, errors);
    return errors;
  }

  visit(value, schema, path, errors) {
    if (schema === true || schema === undefined) return;
    if (schema === false) {
      errors.push(`${path}: no value allowed`);
      return;
    }
    if (schema.$ref) {
      this.visit(value, this.resolve(schema.$ref), path, errors);
      return;
    }
    if (schema.type !== undefined) {
      const types = Array.isArray(schema.type) ? schema.type : [schema.type];
      if (!types.some((type) => typeMatches(value, type))) {
        errors.push(`${path}: expected ${types.join(" or ")}, got ${typeOf(value)}`);
        return;
      }
    }
    if (schema.enum && !schema.enum.some((option) => option === value)) {
      errors.push(`${path}: ${JSON.stringify(value)} is not one of ${JSON.stringify(schema.enum)}`);
    }
    if ("const" in schema && schema.const !== value) errors.push(`${path}: expected ${JSON.stringify(schema.const)}`);
    if (typeof value === "number") {
      if (schema.minimum !== undefined && value < schema.minimum) errors.push(`${path}: below ${schema.minimum}`);
      if (schema.maximum !== undefined && value > schema.maximum) errors.push(`${path}: above ${schema.maximum}`);
    }
    if (Array.isArray(value)) {
      if (schema.minItems !== undefined && value.length < schema.minItems) errors.push(`${path}: too few items`);
      if (schema.maxItems !== undefined && value.length > schema.maxItems) errors.push(`${path}: too many items`);
      if (schema.items) value.forEach((item, index) => this.visit(item, schema.items, `${path}[${index}]`, errors));
    }
    if (typeOf(value) === "object") {
      for (const name of schema.required ?? []) {
        if (!(name in value) && !this.optional.has(name)) errors.push(`${path}: missing ${name}`);
      }
      const properties = schema.properties ?? {};
      for (const [name, member] of Object.entries(value)) {
        if (name in properties) this.visit(member, properties[name], `${path}.${name}`, errors);
        else if (schema.additionalProperties !== undefined) {
          this.visit(member, schema.additionalProperties, `${path}.${name}`, errors);
        }
      }
    }
    for (const part of schema.allOf ?? []) this.visit(value, part, path, errors);
    if (schema.anyOf) {
      if (!schema.anyOf.some((part) => this.check(value, part, path).length === 0)) {
        errors.push(`${path}: matches none of anyOf`);
      }
    }
    if (schema.oneOf) this.visitOneOf(value, schema, path, errors);
  }

  visitOneOf(value, schema, path, errors) {
    const discriminator = schema.discriminator;
    if (discriminator && typeOf(value) === "object") {
      const tag = value[discriminator.propertyName];
      const ref = discriminator.mapping?.[tag];
      if (!ref) {
        errors.push(`${path}: unknown ${discriminator.propertyName} ${JSON.stringify(tag)}`);
        return;
      }
      this.visit(value, { $ref: ref }, path, errors);
      return;
    }
    const matching = schema.oneOf.filter((part) => this.check(value, part, path).length === 0);
    if (matching.length !== 1) errors.push(`${path}: matches ${matching.length} of oneOf, expected exactly 1`);
  }
}
