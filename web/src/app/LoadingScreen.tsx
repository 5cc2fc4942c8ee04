// Over the whole window while the stored workspace is read: says so, and takes
// every click and key, so nothing is changed before the store holds it.
import { useRef } from "react";
import { useModal } from "../ui/modal";
import { useWorkspace } from "../ui/services";

export const LOADING_TEXT = "Cargando tus proyectos y ajustes…";

export function LoadingScreen() {
  const loading = useWorkspace((s) => s.loading);
  const ref = useRef<HTMLDivElement>(null);
  useModal(ref, loading, () => {});
  if (!loading) return null;
  return (
    <div ref={ref} className="loading-screen" data-drag-region role="dialog" aria-modal="true" aria-label={LOADING_TEXT} aria-busy="true">
      <div className="loading-box" role="status">
        <span className="loading-spinner" aria-hidden="true" />
        <span>{LOADING_TEXT}</span>
      </div>
    </div>
  );
}
