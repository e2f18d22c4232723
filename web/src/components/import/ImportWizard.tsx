import type { Model } from "../../api/types";

export interface ImportWizardProps {
  open: boolean;
  onClose: () => void;
  onImported: (models: Model[]) => void;
  /** Without it, each publish makes a new project. */
  projectId?: string;
}

// Placeholder until the wizard is built; hosts wire their props to it already.
export function ImportWizard(_props: ImportWizardProps) {
  return null;
}
