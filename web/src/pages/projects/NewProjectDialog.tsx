import { useRef, useState } from "react";
import { createProject } from "../../api/commandClient";
import { errorText as rejectionText } from "../../api/transport";
import type { Project } from "../../api/types";
import { Button } from "../../components/Button";
import { Input } from "../../components/Input";
import { Modal } from "../../components/Modal";

export interface NewProjectDialogProps {
  open: boolean;
  onClose: () => void;
  onCreated: (project: Project) => void;
}

export function NewProjectDialog({ open, onClose, onCreated }: NewProjectDialogProps) {
  const [projectName, setProjectName] = useState("");
  const [creating, setCreating] = useState(false);
  const [errorText, setErrorText] = useState("");
  // A second Enter can arrive before the busy state has been drawn; the ref refuses it at once.
  const inFlight = useRef(false);

  const handleCreate = async () => {
    if (inFlight.current) return;
    const name = projectName.trim();
    if (!name) {
      setErrorText("Project name is required");
      return;
    }
    inFlight.current = true;
    setCreating(true);
    setErrorText("");
    try {
      const project = await createProject(name);
      onCreated(project);
      setProjectName("");
      onClose();
    } catch (error) {
      setErrorText(rejectionText(error));
    } finally {
      inFlight.current = false;
      setCreating(false);
    }
  };

  const handleClose = () => {
    setProjectName("");
    setErrorText("");
    onClose();
  };

  return (
    <Modal
      open={open}
      onClose={handleClose}
      title="New Project"
      footer={
        <>
          <Button variant="ghost" onClick={handleClose}>
            Cancel
          </Button>
          <Button onClick={handleCreate} loading={creating}>
            Create
          </Button>
        </>
      }
    >
      <Input
        label="Project name"
        placeholder="My laser project…"
        value={projectName}
        error={errorText}
        autoFocus
        onChange={(event) => {
          setProjectName(event.target.value);
          setErrorText("");
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") void handleCreate();
        }}
      />
    </Modal>
  );
}
