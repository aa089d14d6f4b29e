// The evaluation set's screens: fourteen kinds of interface screen, each in five or more
// variants of colour, layout, device and copy, written as HTML for a headless browser to render.
// Each screen gives its HTML and the words a designer would see on it.

const PALETTES = [
  { bg: "#ffffff", ink: "#111827", muted: "#6b7280", accent: "#4f46e5", soft: "#eef2ff", line: "#e5e7eb" },
  { bg: "#0f172a", ink: "#f8fafc", muted: "#94a3b8", accent: "#22d3ee", soft: "#1e293b", line: "#334155" },
  { bg: "#fff7ed", ink: "#431407", muted: "#9a3412", accent: "#ea580c", soft: "#ffedd5", line: "#fed7aa" },
  { bg: "#f0fdf4", ink: "#052e16", muted: "#166534", accent: "#16a34a", soft: "#dcfce7", line: "#bbf7d0" },
  { bg: "#18181b", ink: "#fafafa", muted: "#a1a1aa", accent: "#f43f5e", soft: "#27272a", line: "#3f3f46" },
  { bg: "#f5f3ff", ink: "#2e1065", muted: "#6d28d9", accent: "#9333ea", soft: "#ede9fe", line: "#ddd6fe" },
];
const DEVICES = [
  { name: "phone", width: 390, height: 844 },
  { name: "desktop", width: 1280, height: 800 },
  { name: "tablet", width: 820, height: 1180 },
];
const BRANDS = ["Nimbus", "Orbit", "Fernway", "Quill", "Lumen", "Tidal"];

const esc = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;");

function page(p, device, body, extraCss = "") {
  const wide = device.width >= 800;
  return `<!doctype html><html><head><meta charset="utf-8"><style>
*{box-sizing:border-box;margin:0}
body{width:${device.width}px;height:${device.height}px;overflow:hidden;background:${p.bg};color:${p.ink};
font-family:"DejaVu Sans",sans-serif;font-size:${wide ? 15 : 14}px}
.muted{color:${p.muted}} .card{background:${p.soft};border:1px solid ${p.line};border-radius:12px;padding:16px}
.btn{display:inline-block;background:${p.accent};color:#fff;border-radius:10px;padding:12px 18px;font-weight:bold;text-align:center}
.ghost{display:inline-block;border:1px solid ${p.line};border-radius:10px;padding:11px 17px;text-align:center}
.field{border:1px solid ${p.line};border-radius:8px;padding:12px;margin:6px 0 14px;color:${p.muted};background:${p.bg}}
.label{font-size:12px;font-weight:bold}
.bar{display:flex;align-items:center;justify-content:space-between;padding:16px 20px;border-bottom:1px solid ${p.line}}
.row{display:flex;gap:12px;align-items:center} .grow{flex:1}
h1{font-size:${wide ? 30 : 24}px;margin-bottom:8px} h2{font-size:18px;margin-bottom:6px}
${extraCss}</style></head><body>${body}</body></html>`;
}

function words(html) {
  return html
    .replace(/<style[\s\S]*?<\/style>/g, " ")
    .replace(/<[^>]+>/g, " ")
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/\s+/g, " ")
    .trim();
}

const KINDS = {
  "sign-in": (v, p, d) => {
    const copy = [
      ["Welcome back", "Sign in to continue", "Email", "Password", "Sign in", "Forgot password?"],
      ["Log in", "Good to see you again", "Work email", "Password", "Log in", "Reset password"],
      ["Sign in to " + BRANDS[v], "Enter your details", "Username", "Password", "Continue", "Trouble signing in?"],
      ["Hello again", "Access your account", "Email address", "Your password", "Sign in", "Need help?"],
      ["Member login", "Pick up where you left off", "Email", "Passcode", "Enter", "Create an account instead"],
      ["Account access", "Secure login", "Phone or email", "Password", "Log in securely", "Forgot it?"],
    ][v % 6];
    const social = v % 2 === 0 ? `<div class="ghost" style="width:100%;margin-top:10px">Continue with Google</div>` : "";
    const form = `<div style="width:${d.width >= 800 ? 380 : d.width - 48}px">
      <div style="font-weight:bold;color:${p.accent};margin-bottom:28px">${BRANDS[v % 6]}</div>
      <h1>${copy[0]}</h1><p class="muted" style="margin-bottom:24px">${copy[1]}</p>
      <div class="label">${copy[2]}</div><div class="field">name@company.com</div>
      <div class="label">${copy[3]}</div><div class="field">••••••••••</div>
      <div class="btn" style="width:100%">${copy[4]}</div>${social}
      <p class="muted" style="margin-top:16px;text-align:center">${copy[5]}</p></div>`;
    if (d.width >= 800 && v % 3 !== 2) {
      return page(p, d, `<div style="display:flex;height:100%"><div style="flex:1;background:${p.accent};opacity:.85"></div>
        <div style="flex:1;display:flex;align-items:center;justify-content:center">${form}</div></div>`);
    }
    return page(p, d, `<div style="display:flex;height:100%;align-items:center;justify-content:center">${form}</div>`);
  },
  "sign-up": (v, p, d) => {
    const copy = [
      ["Create your account", "Start your free trial", "Get started"],
      ["Sign up", "Join thousands of teams", "Create account"],
      ["Join " + BRANDS[v % 6], "It takes less than a minute", "Sign up free"],
      ["Register", "Tell us about yourself", "Register"],
      ["Make an account", "No credit card needed", "Create my account"],
      ["New here?", "Set up your profile", "Continue"],
    ][v % 6];
    const fields = ["Full name", "Email", "Password", "Confirm password"].slice(0, 3 + (v % 2));
    const width = d.width >= 800 ? 420 : d.width - 48;
    return page(p, d, `<div style="display:flex;height:100%;align-items:center;justify-content:center"><div style="width:${width}px">
      <h1>${copy[0]}</h1><p class="muted" style="margin-bottom:20px">${copy[1]}</p>
      ${fields.map((f) => `<div class="label">${f}</div><div class="field">${f === "Email" ? "you@example.com" : f.includes("assword") ? "••••••••" : "Jordan Lee"}</div>`).join("")}
      <div class="row" style="margin-bottom:16px"><div style="width:18px;height:18px;border:2px solid ${p.accent};border-radius:4px"></div>
      <span class="muted">I agree to the Terms and Privacy Policy</span></div>
      <div class="btn" style="width:100%">${copy[2]}</div>
      <p class="muted" style="margin-top:16px;text-align:center">Already have an account? Sign in</p></div></div>`);
  },
  checkout: (v, p, d) => {
    const title = ["Checkout", "Payment", "Pay now", "Complete your order", "Secure checkout", "Billing"][v % 6];
    const items = [["Wool sweater", "$89.00"], ["Canvas tote", "$24.00"], ["Shipping", "$6.00"]];
    const form = `<h2>${title}</h2><div class="label">Card number</div><div class="field">4242 4242 4242 4242</div>
      <div class="row"><div class="grow"><div class="label">Expiry</div><div class="field">08 / 28</div></div>
      <div class="grow"><div class="label">CVC</div><div class="field">123</div></div></div>
      <div class="label">Name on card</div><div class="field">Jordan Lee</div>
      <div class="btn" style="width:100%">Pay $119.00</div>`;
    const summary = `<div class="card"><h2>Order summary</h2>${items.map(([a, b]) => `<div class="row" style="justify-content:space-between;margin:10px 0"><span>${a}</span><span>${b}</span></div>`).join("")}
      <div class="row" style="justify-content:space-between;border-top:1px solid ${p.line};padding-top:10px;font-weight:bold"><span>Total</span><span>$119.00</span></div></div>`;
    const cardArt = `<div style="height:${d.width >= 800 ? 170 : 150}px;border-radius:16px;background:linear-gradient(135deg,${p.accent},${p.ink});color:#fff;padding:20px;margin-bottom:18px;font-family:monospace;font-size:18px">
      <div style="width:42px;height:30px;background:#fbbf24;border-radius:6px;margin-bottom:40px"></div>•••• •••• •••• 4242</div>`;
    if (d.width >= 800) {
      return page(p, d, `<div class="bar"><b>${BRANDS[v % 6]}</b><span class="muted">Secure payment</span></div>
        <div style="display:flex;gap:32px;padding:32px 48px"><div style="flex:1.3">${v % 2 ? cardArt : ""}${form}</div><div style="flex:1">${summary}</div></div>`);
    }
    return page(p, d, `<div class="bar"><b>${title}</b><span class="muted">Step 3 of 3</span></div><div style="padding:20px">${v % 2 ? cardArt : summary}${form}</div>`);
  },
  pricing: (v, p, d) => {
    const names = [["Starter", "Pro", "Enterprise"], ["Free", "Team", "Business"], ["Basic", "Plus", "Premium"], ["Hobby", "Growth", "Scale"], ["Solo", "Studio", "Agency"], ["Lite", "Standard", "Ultimate"]][v % 6];
    const prices = [["$0", "$12", "$49"], ["$9", "$29", "$99"], ["$5", "$15", "$45"]][v % 3];
    const wide = d.width >= 800;
    const plan = (i) => `<div class="card" style="flex:1;${i === 1 ? `border:2px solid ${p.accent};` : ""}padding:22px">
      ${i === 1 ? `<div style="color:${p.accent};font-weight:bold;font-size:12px;margin-bottom:6px">MOST POPULAR</div>` : ""}
      <h2>${names[i]}</h2><div style="font-size:34px;font-weight:bold;margin:8px 0">${prices[i]}<span class="muted" style="font-size:14px">/month</span></div>
      ${["Unlimited projects", "Priority support", "Custom domains", "Analytics"].slice(0, 2 + i).map((f) => `<div style="margin:8px 0">✓ ${f}</div>`).join("")}
      <div class="${i === 1 ? "btn" : "ghost"}" style="width:100%;margin-top:12px">Choose ${names[i]}</div></div>`;
    return page(p, d, `<div style="padding:${wide ? "48px 64px" : "24px 20px"};text-align:${v % 2 ? "center" : "left"}">
      <h1>${["Pricing", "Choose your plan", "Simple pricing", "Plans for every team", "Upgrade your plan", "Pick a plan"][v % 6]}</h1>
      <p class="muted" style="margin-bottom:24px">Monthly or yearly billing. Cancel anytime.</p>
      <div style="display:flex;flex-direction:${wide ? "row" : "column"};gap:16px;text-align:left">${[0, 1, 2].map(plan).join("")}</div></div>`);
  },
  settings: (v, p, d) => {
    const groups = [["Notifications", ["Email alerts", "Push notifications", "Weekly summary"]], ["Privacy", ["Private profile", "Show activity status"]], ["Appearance", ["Dark mode", "Compact layout"]]];
    const toggle = (on) => `<div style="width:44px;height:26px;border-radius:13px;background:${on ? p.accent : p.line};position:relative"><div style="position:absolute;top:3px;${on ? "right" : "left"}:3px;width:20px;height:20px;border-radius:10px;background:#fff"></div></div>`;
    const list = groups.map(([g, rows], gi) => `<h2 style="margin-top:18px">${g}</h2>${rows.map((r, ri) => `<div class="row" style="justify-content:space-between;padding:12px 0;border-bottom:1px solid ${p.line}"><span>${r}</span>${toggle((gi + ri + v) % 2 === 0)}</div>`).join("")}`).join("");
    if (d.width >= 800) {
      const nav = ["Account", "Notifications", "Privacy", "Billing", "Security"].map((n, i) => `<div style="padding:10px 14px;border-radius:8px;${i === 1 ? `background:${p.soft};font-weight:bold` : ""}">${n}</div>`).join("");
      return page(p, d, `<div style="display:flex;height:100%"><div style="width:240px;border-right:1px solid ${p.line};padding:24px 12px"><h2 style="padding:0 14px 12px">Settings</h2>${nav}</div><div style="flex:1;padding:24px 48px">${list}</div></div>`);
    }
    return page(p, d, `<div class="bar"><span>‹</span><b>${["Settings", "Preferences", "Options", "Settings", "App settings", "Preferences"][v % 6]}</b><span></span></div><div style="padding:0 20px">${list}</div>`);
  },
  profile: (v, p, d) => {
    const name = ["Jordan Lee", "Sam Rivera", "Alex Kim", "Priya Shah", "Noah Fischer", "Mia Rossi"][v % 6];
    const avatar = `<div style="width:96px;height:96px;border-radius:48px;background:linear-gradient(135deg,${p.accent},${p.muted});margin:0 auto 12px"></div>`;
    const stats = [["Posts", "128"], ["Followers", "4.2k"], ["Following", "312"]].map(([a, b]) => `<div style="text-align:center;flex:1"><div style="font-size:20px;font-weight:bold">${b}</div><div class="muted">${a}</div></div>`).join("");
    const grid = Array.from({ length: 9 }, (_, i) => `<div style="aspect-ratio:1;background:${i % 2 ? p.soft : p.line};border-radius:6px"></div>`).join("");
    return page(p, d, `<div style="height:${d.width >= 800 ? 180 : 120}px;background:${p.accent};opacity:.8"></div>
      <div style="max-width:720px;margin:-48px auto 0;padding:0 20px;text-align:center">${avatar}<h1>${name}</h1>
      <p class="muted">${["Product designer in Berlin", "Photographer and traveller", "Engineer, runner, reader", "Writes about design systems", "Coffee first", "Illustrator"][v % 6]}</p>
      <div class="row" style="margin:18px 0">${stats}</div><div class="row" style="justify-content:center;gap:10px;margin-bottom:18px"><div class="btn">Follow</div><div class="ghost">Message</div></div>
      <div style="display:grid;grid-template-columns:repeat(3,1fr);gap:6px">${grid}</div></div>`);
  },
  dashboard: (v, p, d) => {
    const wide = d.width >= 800;
    const kpi = [["Revenue", "$48,210"], ["Active users", "12,840"], ["Conversion", "3.4%"], ["Churn", "1.2%"]].slice(0, wide ? 4 : 2)
      .map(([a, b]) => `<div class="card" style="flex:1"><div class="muted">${a}</div><div style="font-size:24px;font-weight:bold">${b}</div><div style="color:${p.accent}">▲ 8.1%</div></div>`).join("");
    const points = Array.from({ length: 12 }, (_, i) => 20 + ((i * 37 + v * 11) % 60));
    const w = wide ? 760 : d.width - 72, h = 180;
    const line = points.map((y, i) => `${(i / 11) * w},${h - y * 2}`).join(" ");
    const chart = v % 2 === 0
      ? `<svg width="${w}" height="${h}"><polyline points="${line}" fill="none" stroke="${p.accent}" stroke-width="3"/></svg>`
      : `<svg width="${w}" height="${h}">${points.map((y, i) => `<rect x="${i * (w / 12) + 4}" y="${h - y * 2}" width="${w / 12 - 8}" height="${y * 2}" fill="${p.accent}" rx="3"/>`).join("")}</svg>`;
    const donut = `<svg width="160" height="160"><circle cx="80" cy="80" r="60" stroke="${p.line}" stroke-width="22" fill="none"/><circle cx="80" cy="80" r="60" stroke="${p.accent}" stroke-width="22" fill="none" stroke-dasharray="250 400" transform="rotate(-90 80 80)"/></svg>`;
    const main = `<h1>${["Dashboard", "Overview", "Analytics", "Sales report", "Performance", "Insights"][v % 6]}</h1><div class="row" style="margin:16px 0">${kpi}</div>
      <div class="card"><h2>Monthly revenue</h2>${chart}</div>${wide ? `<div class="row" style="margin-top:16px"><div class="card">${donut}</div><div class="card grow"><h2>Top channels</h2><p class="muted">Organic 42% · Paid 31% · Referral 27%</p></div></div>` : ""}`;
    if (wide) {
      const nav = ["Home", "Reports", "Customers", "Products", "Settings"].map((n) => `<div style="padding:10px 16px">${n}</div>`).join("");
      return page(p, d, `<div style="display:flex;height:100%"><div style="width:200px;background:${p.soft};padding:20px 4px"><b style="padding:0 16px">${BRANDS[v % 6]}</b>${nav}</div><div style="flex:1;padding:24px 32px">${main}</div></div>`);
    }
    return page(p, d, `<div style="padding:20px">${main}</div>`);
  },
  chat: (v, p, d) => {
    const lines = [
      ["Hey! Are we still on for tomorrow?", "Yes, 10am works for me", "Great, I'll book the room", "Can you send the slides first?", "Sure, sending now"],
      ["Did you see the new designs?", "Just now, they look great", "The onboarding flow is much clearer", "Agreed, ship it!"],
      ["Your order has shipped", "Thanks! When will it arrive?", "Expected delivery is Friday", "Perfect"],
    ][v % 3];
    const bubbles = lines.map((t, i) => `<div style="display:flex;justify-content:${i % 2 ? "flex-end" : "flex-start"};margin:10px 0"><div style="max-width:70%;padding:10px 14px;border-radius:16px;background:${i % 2 ? p.accent : p.soft};color:${i % 2 ? "#fff" : p.ink}">${t}</div></div>`).join("");
    const composer = `<div class="row" style="position:absolute;bottom:0;left:0;right:0;padding:14px;border-top:1px solid ${p.line};background:${p.bg}"><div class="field grow" style="margin:0">Type a message…</div><div class="btn">Send</div></div>`;
    const header = `<div class="bar"><div class="row"><div style="width:36px;height:36px;border-radius:18px;background:${p.accent}"></div><b>${["Maya", "Design team", "Support", "Leo", "Project Atlas", "Ana"][v % 6]}</b></div><span class="muted">online</span></div>`;
    if (d.width >= 800) {
      const people = ["Maya", "Design team", "Support", "Leo", "Ana", "Tom"].map((n, i) => `<div class="row" style="padding:10px 14px;${i === 0 ? `background:${p.soft}` : ""}"><div style="width:32px;height:32px;border-radius:16px;background:${p.line}"></div><div><b>${n}</b><div class="muted" style="font-size:12px">Last message…</div></div></div>`).join("");
      return page(p, d, `<div style="display:flex;height:100%"><div style="width:280px;border-right:1px solid ${p.line}"><h2 style="padding:16px">Messages</h2>${people}</div><div style="flex:1;position:relative">${header}<div style="padding:16px 24px">${bubbles}</div>${composer}</div></div>`);
    }
    return page(p, d, `<div style="position:relative;height:100%">${header}<div style="padding:8px 16px">${bubbles}</div>${composer}</div>`);
  },
  map: (v, p, d) => {
    const w = d.width, h = d.height;
    const roads = Array.from({ length: 9 }, (_, i) => {
      const y = ((i * 131 + v * 53) % h), x = ((i * 197 + v * 71) % w);
      return `<line x1="0" y1="${y}" x2="${w}" y2="${(y + 180) % h}" stroke="#ffffff" stroke-width="${6 + (i % 3) * 4}"/><line x1="${x}" y1="0" x2="${(x + 140) % w}" y2="${h}" stroke="#fde68a" stroke-width="5"/>`;
    }).join("");
    const park = `<rect x="${w * 0.55}" y="${h * 0.2}" width="${w * 0.25}" height="${h * 0.15}" fill="#bbf7d0" rx="12"/><path d="M0 ${h * 0.7} Q ${w * 0.4} ${h * 0.6} ${w} ${h * 0.8} L ${w} ${h} L 0 ${h} Z" fill="#bfdbfe"/>`;
    const pins = [0.3, 0.5, 0.7].map((f, i) => `<circle cx="${w * f}" cy="${h * (0.35 + i * 0.1)}" r="12" fill="${p.accent}" stroke="#fff" stroke-width="4"/>`).join("");
    const sheet = `<div style="position:absolute;left:${d.width >= 800 ? "24px" : "0"};right:${d.width >= 800 ? "auto" : "0"};bottom:${d.width >= 800 ? "24px" : "0"};width:${d.width >= 800 ? "360px" : "auto"};background:${p.bg};border-radius:16px;padding:18px;box-shadow:0 4px 24px rgba(0,0,0,.2)">
      <h2>${["Nearby coffee", "Your route", "Drop-off point", "3 places found", "Parking nearby", "Ride options"][v % 6]}</h2><p class="muted">12 min · 2.4 km</p><div class="btn" style="width:100%;margin-top:10px">${["Directions", "Start", "Confirm pickup", "Show list", "Reserve", "Request ride"][v % 6]}</div></div>`;
    const search = `<div class="field" style="position:absolute;top:16px;left:16px;right:16px;${d.width >= 800 ? "width:360px" : ""};box-shadow:0 2px 10px rgba(0,0,0,.15)">Search here</div>`;
    return page(p, d, `<div style="position:relative;height:100%;background:#e5e7eb"><svg width="${w}" height="${h}" style="position:absolute">${park}${roads}${pins}</svg>${search}${sheet}</div>`);
  },
  calendar: (v, p, d) => {
    const month = ["March 2026", "June 2026", "October 2026", "January 2027", "May 2026", "August 2026"][v % 6];
    const days = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
    const cells = Array.from({ length: 35 }, (_, i) => {
      const n = ((i + v) % 31) + 1;
      const event = (i * 7 + v) % 5 === 0 ? `<div style="margin-top:4px;font-size:10px;background:${p.accent};color:#fff;border-radius:4px;padding:2px 4px">${["Standup", "Review", "Lunch", "Demo", "1:1"][i % 5]}</div>` : "";
      return `<div style="border:1px solid ${p.line};min-height:${d.width >= 800 ? 96 : 56}px;padding:4px;${i === 12 ? `background:${p.soft}` : ""}">${n}${event}</div>`;
    }).join("");
    const agenda = `<div class="card" style="margin-top:16px"><h2>Today</h2>${["9:00 Standup", "11:30 Design review", "14:00 Client call"].map((t) => `<div style="padding:8px 0;border-bottom:1px solid ${p.line}">${t}</div>`).join("")}</div>`;
    return page(p, d, `<div style="padding:20px"><div class="row" style="justify-content:space-between;margin-bottom:14px"><h1>${month}</h1><div class="row"><span class="ghost">‹</span><span class="ghost">›</span><span class="btn">New event</span></div></div>
      <div style="display:grid;grid-template-columns:repeat(7,1fr)">${days.map((x) => `<div class="muted" style="padding:6px 4px;font-weight:bold">${x}</div>`).join("")}${cells}</div>${d.width < 800 || v % 2 ? agenda : ""}</div>`);
  },
  gallery: (v, p, d) => {
    const products = ["Linen shirt", "Leather boots", "Ceramic mug", "Desk lamp", "Travel bag", "Wool scarf", "Sunglasses", "Water bottle", "Headphones"];
    const colors = ["#fca5a5", "#93c5fd", "#fcd34d", "#86efac", "#c4b5fd", "#f9a8d4", "#fdba74", "#67e8f9", "#d8b4fe"];
    const columns = d.width >= 1200 ? 4 : d.width >= 800 ? 3 : 2;
    const cards = products.slice(0, columns * 2 + (v % 2) * columns).map((name, i) => `<div><div style="aspect-ratio:${v % 3 === 0 ? "3/4" : "1"};background:${colors[(i + v) % 9]};border-radius:12px;display:flex;align-items:center;justify-content:center"><div style="width:40%;height:40%;border-radius:50%;background:rgba(255,255,255,.5)"></div></div>
      <div style="margin-top:8px;font-weight:bold">${name}</div><div class="muted">$${(19 + i * 13 + v * 3).toFixed(2)}</div></div>`).join("");
    const filters = ["All", "New", "Men", "Women", "Sale"].map((f, i) => `<span style="padding:6px 12px;border-radius:16px;${i === 0 ? `background:${p.ink};color:${p.bg}` : `border:1px solid ${p.line}`}">${f}</span>`).join(" ");
    return page(p, d, `<div class="bar"><b>${BRANDS[v % 6]} Shop</b><span>🛒 Cart (2)</span></div><div style="padding:20px">
      <h1>${["New arrivals", "Shop all", "Best sellers", "Summer collection", "Products", "Featured"][v % 6]}</h1><div style="margin:12px 0 18px">${filters}</div>
      <div style="display:grid;grid-template-columns:repeat(${columns},1fr);gap:16px">${cards}</div></div>`);
  },
  "empty-state": (v, p, d) => {
    const copy = [
      ["No messages yet", "When someone writes to you, it will show up here.", "Start a conversation"],
      ["Your inbox is empty", "You are all caught up.", "Refresh"],
      ["No projects", "Create your first project to get started.", "New project"],
      ["Nothing here yet", "Items you save will appear here.", "Browse items"],
      ["No results found", "Try a different search or filter.", "Clear filters"],
      ["No tasks", "Enjoy your free time, or add a task.", "Add task"],
    ][v % 6];
    const art = [
      `<svg width="180" height="140"><rect x="30" y="30" width="120" height="80" rx="10" fill="${p.soft}" stroke="${p.line}" stroke-width="3"/><path d="M30 40 L90 80 L150 40" fill="none" stroke="${p.accent}" stroke-width="4"/></svg>`,
      `<svg width="180" height="140"><circle cx="90" cy="70" r="55" fill="${p.soft}"/><rect x="60" y="45" width="60" height="50" rx="6" fill="none" stroke="${p.accent}" stroke-width="4"/></svg>`,
      `<svg width="180" height="140"><path d="M40 110 L90 30 L140 110 Z" fill="${p.soft}" stroke="${p.accent}" stroke-width="4"/></svg>`,
    ][v % 3];
    return page(p, d, `<div class="bar"><b>${["Messages", "Inbox", "Projects", "Saved", "Search", "Tasks"][v % 6]}</b><span></span></div>
      <div style="display:flex;flex-direction:column;align-items:center;justify-content:center;height:80%;text-align:center;padding:24px">${art}<h2 style="margin-top:18px">${copy[0]}</h2><p class="muted" style="margin:6px 0 18px;max-width:320px">${copy[1]}</p><div class="btn">${copy[2]}</div></div>`);
  },
  onboarding: (v, p, d) => {
    const copy = [
      ["Track your habits", "Build routines that stick with daily reminders."],
      ["Plan trips together", "Share itineraries with friends in one place."],
      ["Learn every day", "Five-minute lessons that fit your schedule."],
      ["Save more money", "See where your money goes and set goals."],
      ["Meet your team", "Everyone you work with, all in one app."],
      ["Stay mindful", "Short meditations for busy days."],
    ][v % 6];
    const art = `<svg width="260" height="220"><circle cx="130" cy="110" r="100" fill="${p.soft}"/><circle cx="95" cy="95" r="34" fill="${p.accent}"/><rect x="120" y="110" width="90" height="60" rx="12" fill="${p.muted}" opacity=".6"/><circle cx="185" cy="70" r="14" fill="#fbbf24"/></svg>`;
    const dots = [0, 1, 2].map((i) => `<span style="display:inline-block;width:${i === v % 3 ? 22 : 8}px;height:8px;border-radius:4px;background:${i === v % 3 ? p.accent : p.line};margin:0 3px"></span>`).join("");
    return page(p, d, `<div style="display:flex;flex-direction:column;align-items:center;justify-content:center;height:100%;text-align:center;padding:32px">
      <div style="align-self:flex-end" class="muted">Skip</div>${art}<h1 style="margin-top:24px">${copy[0]}</h1><p class="muted" style="max-width:340px;margin:8px 0 22px">${copy[1]}</p>
      <div style="margin-bottom:22px">${dots}</div><div class="btn" style="width:${d.width >= 800 ? 320 : d.width - 64}px">${v % 3 === 2 ? "Get started" : "Next"}</div></div>`);
  },
  "error-page": (v, p, d) => {
    const copy = [
      ["404", "Page not found", "The page you are looking for does not exist or was moved."],
      ["500", "Something went wrong", "We are working on it. Please try again in a moment."],
      ["Oops!", "We can't find that page", "Check the address or go back home."],
      ["503", "Service unavailable", "We are down for maintenance. Back soon."],
      ["404", "Lost in space", "This page drifted away."],
      ["Error", "Connection lost", "Check your internet connection and try again."],
    ][v % 6];
    return page(p, d, `<div style="display:flex;flex-direction:column;align-items:center;justify-content:center;height:100%;text-align:center;padding:32px">
      <div style="font-size:${d.width >= 800 ? 120 : 80}px;font-weight:bold;color:${p.accent};line-height:1">${copy[0]}</div>
      <h1 style="margin-top:16px">${copy[1]}</h1><p class="muted" style="max-width:380px;margin:8px 0 24px">${copy[2]}</p>
      <div class="row"><div class="btn">Go home</div><div class="ghost">${v % 2 ? "Contact support" : "Try again"}</div></div></div>`);
  },
};

/** Every screen of the set: its kind, variant, device, HTML and visible words. */
export function screens(variants = 5) {
  const out = [];
  for (const [kind, make] of Object.entries(KINDS)) {
    for (let v = 0; v < variants; v += 1) {
      const palette = PALETTES[(v * 5 + kind.length) % PALETTES.length];
      const device = DEVICES[(v + kind.length) % DEVICES.length];
      const html = make(v, palette, device);
      out.push({ kind, variant: v, device: device.name, width: device.width, height: device.height, html, words: words(html) });
    }
  }
  return out;
}

export const KIND_NAMES = Object.keys(KINDS);
export { esc };
