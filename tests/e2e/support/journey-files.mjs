// Small hand-built Figma files for the journey: three pages whose frames rank clearly.
function text(id, characters) {
  return { id, name: characters.slice(0, 20), type: "TEXT", characters };
}

function frame(id, name, x, words, extra = {}) {
  return {
    id,
    name,
    type: "FRAME",
    absoluteBoundingBox: { x, y: 0, width: 375, height: 812 },
    children: [text(`${id}t`, words)],
    ...extra,
  };
}

export function journeyFile({ withoutPayment = false } = {}) {
  const checkout = [
    frame("2:1", "Cart", 0, "Your cart, items and totals"),
    frame("2:2", "Payment", 400, "Card number, expiry and checkout login prompt"),
    frame("2:3", "Receipt", 800, "Thanks for your order"),
  ].filter((node) => !(withoutPayment && node.name === "Payment"));
  return {
    name: "Journey App",
    version: withoutPayment ? "200" : "100",
    lastModified: "2026-12-01T10:00:00Z",
    schemaVersion: 0,
    role: "owner",
    editorType: "figma",
    thumbnailUrl: "",
    components: {},
    componentSets: {},
    styles: {},
    document: {
      id: "0:0",
      name: "Document",
      type: "DOCUMENT",
      scrollBehavior: "SCROLLS",
      children: [
        {
          id: "1:0",
          name: "Onboarding",
          type: "CANVAS",
          children: [
            frame("1:1", "Login", 0, "Email, password and a forgot password link"),
            frame("1:2", "Sign up", 400, "Create an account to login later"),
            frame("1:3", "Welcome", 800, "Welcome aboard"),
          ],
        },
        { id: "2:0", name: "Checkout", type: "CANVAS", children: checkout },
        {
          id: "3:0",
          name: "Archive",
          type: "CANVAS",
          children: [frame("3:1", "Old login", 0, "Deprecated sign in"), frame("3:2", "Catalog", 400, "Product grid")],
        },
      ],
    },
  };
}
