import type { Snapshot } from "../bridge/types";
import { connection_word, led_class } from "./connection";

export function BrandStrip({ snapshot }: { snapshot: Snapshot | undefined }) {
  return (
    <header className="brand-strip">
      <img src="/branding/quorvel-icon-64.png" width={32} height={32} alt="" />
      <span className="product-title">Quorvel</span>
      <span className="tagline">Kep Kep. Talk Talk.</span>
      <div className="brand-right">
        <span className={led_class(snapshot)} />
        <span>{connection_word(snapshot)}</span>
        <span className="brand-divider" />
        <span className="free-label">FREE TO DOWNLOAD · FREE TO USE</span>
      </div>
    </header>
  );
}
