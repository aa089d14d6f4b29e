/** The product mark: four rounded tiles, the library's frames in miniature. */
export function BrandMark({ size = 32 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <rect width="64" height="64" rx="14" fill="#111827" />
      <rect x="12" y="12" width="18" height="18" rx="4" fill="#2dd4bf" />
      <rect x="34" y="12" width="18" height="18" rx="4" fill="#2dd4bf" opacity=".7" />
      <rect x="12" y="34" width="18" height="18" rx="4" fill="#7c8cff" opacity=".8" />
      <rect x="34" y="34" width="18" height="18" rx="4" fill="#7c8cff" opacity=".5" />
    </svg>
  );
}

export function Brand({ tagline }: { tagline: string }) {
  return (
    <div className="brand">
      <BrandMark />
      <div className="brand__text">
        <strong>Tessary</strong>
        <span>{tagline}</span>
      </div>
    </div>
  );
}
