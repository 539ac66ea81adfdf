import markDark from "../assets/klavora-mark-dark.png";
import markLight from "../assets/klavora-mark-light.png";

// The interface's own splash: the same mark, box and pulse as the document's static splash.
export function BootSplash() {
  return (
    <div className="kl-boot-splash" role="status" aria-label="Loading Klavora">
      <div className="boot-logo">
        <img className="mark-light" src={markLight} alt="" draggable={false} />
        <img className="mark-dark" src={markDark} alt="" draggable={false} />
      </div>
    </div>
  );
}
