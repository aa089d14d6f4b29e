/** The heading of a view: a small kicker line above its title. */
export function PanelHeading({ kicker, title }: { kicker: string; title: string }) {
  return (
    <header className="view-heading">
      <div>
        <p className="kicker">{kicker}</p>
        <h2>{title}</h2>
      </div>
    </header>
  );
}
