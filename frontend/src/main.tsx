// First: React's scheduler picks how it yields when it loads.
import "./bridge/immediate";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { Desktop } from "./desktop/Desktop";
import { PageErrorBoundary } from "./desktop/PageErrorBoundary";
import "./styles/index.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PageErrorBoundary>
        <Desktop />
      </PageErrorBoundary>
    </StrictMode>,
  );
}
