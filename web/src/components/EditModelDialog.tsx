import { useEffect, useRef, useState } from "react";
import { ImagePlus } from "lucide-react";
import {
  createTag,
  getModelTags,
  getTags,
  importCoverImage,
  setModelTags,
  updateModel,
} from "../api/commandClient";
import { openDialog } from "../api/dialog";
import type { Model, Tag } from "../api/types";
import { assetUrl } from "../lib/assetUrl";
import { makerCategories } from "../lib/makerCategories";
import { pictureUrl } from "../lib/pictureUrl";
import { Button } from "./Button";
import { CategoryPicker } from "./CategoryPicker";
import { CheckedImage } from "./CheckedImage";
import { pictureDialogFilters } from "./import/importFiles";
import { Input } from "./Input";
import { Modal } from "./Modal";
import { failureText } from "../lib/failureText";
import { themedGhostClasses, themedModalClasses } from "./themedModalClasses";
import { TagField } from "./TagField";
import { isNewTag, mergeLoadedTags, takeInText, tagSuggestions } from "./tagText";

export interface EditModelDialogProps {
  /** The model being edited, as the host holds it; the dialog is open while one is given. */
  model: Model | null;
  onClose: () => void;
  /** The saved record, keeping the handed model's project_id. */
  onSaved: (model: Model) => void;
}

const makerCategoryValues = new Set(makerCategories.map((c) => c.value));
const labelClasses = "text-sm font-medium text-gray-600 dark:text-gray-300";

export function EditModelDialog({ model, onClose, onSaved }: EditModelDialogProps) {
  // Each giving of a model is a fresh opening with fresh fields; a save still running from an
  // earlier opening finishes on its own and does not touch this one.
  const opening = useRef<{ model: Model | null; key: number }>({ model: null, key: 0 });
  if (opening.current.model !== model) opening.current = { model, key: opening.current.key + 1 };
  const openModel = useRef(model);
  openModel.current = model;

  if (!model) return null;
  return (
    <EditModelForm
      key={opening.current.key}
      model={model}
      onClose={onClose}
      onSaved={onSaved}
      isStillOpen={(id) => openModel.current?.id === id}
    />
  );
}

type TagsLoad = "loading" | "loaded" | "failed";

interface EditModelFormProps {
  model: Model;
  onClose: () => void;
  onSaved: (model: Model) => void;
  isStillOpen: (modelId: string) => boolean;
}

function EditModelForm({ model, onClose, onSaved, isStillOpen }: EditModelFormProps) {
  const [name, setName] = useState(model.name);
  const [description, setDescription] = useState(model.description ?? "");
  const [makerCategory, setMakerCategory] = useState(
    makerCategoryValues.has(model.maker_category) ? model.maker_category : "other",
  );
  const [coverPath, setCoverPath] = useState<string | null>(null);
  const [tagText, setTagText] = useState("");
  const [chips, setChips] = useState<Tag[]>([]);
  const [allTags, setAllTags] = useState<Tag[]>([]);
  const [tagsLoad, setTagsLoad] = useState<TagsLoad>("loading");
  const [saving, setSaving] = useState(false);
  // The last failed save or cover pick, said in the dialog, which stays open.
  const [failure, setFailure] = useState("");
  // The line sits below the fields; in a short window it would be scrolled out of sight.
  const failureLine = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (failure) failureLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [failure]);
  // Save reads these, so text taken in by the input's blur just before is not missed.
  const latest = useRef({ chips, tagText, allTags });
  latest.current = { chips, tagText, allTags };

  // The fields took their opening values above; the tags come from the vault.
  useEffect(
    function startEditing() {
      let current = true;
      Promise.all([getModelTags(model.id), getTags()]).then(
        ([modelTags, vaultTags]) => {
          if (!current) return;
          setAllTags(vaultTags);
          setChips((typed) => mergeLoadedTags(modelTags, vaultTags, typed));
          setTagsLoad("loaded");
        },
        () => current && setTagsLoad("failed"),
      );
      return () => {
        current = false;
      };
    },
    [model.id],
  );

  const updateChips = (next: Tag[]) => {
    latest.current.chips = next;
    setChips(next);
  };
  const commitTagText = () => {
    const { chips: now, allTags: known, tagText: text } = latest.current;
    const taken = takeInText(now, known, text);
    if (taken.chips !== now) updateChips(taken.chips);
    if (taken.text !== text) {
      latest.current.tagText = taken.text;
      setTagText(taken.text);
    }
    return taken.chips;
  };

  const pickCoverImage = () => {
    setFailure("");
    openDialog({ multiple: false, filters: pictureDialogFilters }).then(
      (answer) => {
        if (typeof answer === "string") setCoverPath(answer);
      },
      (error: unknown) =>
        setFailure(failureText("The image could not be chosen", error, "Click the cover to try again.")),
    );
  };

  const saveModel = async () => {
    const chipsToSave = commitTagText();
    setSaving(true);
    setFailure("");
    // Names the step that failed: the ones before it are stored already.
    let step = "The name, description and category could not be saved";
    try {
      const record = await updateModel(model.id, name, description, makerCategory);
      let tags = model.tags;
      // Without both reads the chips are not the model's tags: leave its links alone.
      if (tagsLoad === "loaded") {
        step = "The tags could not be saved";
        const resolved: Tag[] = [];
        for (const chip of chipsToSave) resolved.push(isNewTag(chip) ? await createTag(chip.name) : chip);
        await setModelTags(
          model.id,
          resolved.map((tag) => tag.id),
        );
        tags = resolved.map(({ id, name: tagName }) => ({ id, name: tagName }));
      }
      step = "The cover image could not be saved";
      const thumbnail = coverPath ? await importCoverImage(model.id, coverPath) : record.thumbnail_path;
      onSaved({ ...record, thumbnail_path: thumbnail, tags, project_id: model.project_id });
      if (isStillOpen(model.id)) onClose();
    } catch (error) {
      setFailure(failureText(step, error, "Your edits are still here: press Save to try again."));
    } finally {
      setSaving(false);
    }
  };

  const picture = coverPath ? assetUrl(coverPath) : pictureUrl(model.thumbnail_path, model.updated_at);
  const suggestions = tagSuggestions(allTags, chips);

  return (
    <Modal
      open
      onClose={onClose}
      title="Edit Model"
      className={themedModalClasses}
      footer={
        <>
          <Button variant="ghost" className={themedGhostClasses} onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={saveModel} loading={saving}>
            Save
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <div className="flex flex-col gap-1.5">
          <span className="text-sm font-medium text-[var(--mw-text-muted)]">Cover Image</span>
          <button
            type="button"
            aria-label="Cover image"
            onClick={pickCoverImage}
            className="relative w-full aspect-[4/3] rounded-xl overflow-hidden bg-[var(--mw-elevated)] border-2 border-dashed border-[var(--mw-border-sub)] hover:border-mw-accent/60 transition-colors group"
          >
            {picture ? (
              <>
                <CheckedImage
                  key={picture}
                  src={picture}
                  alt="thumbnail"
                  className="w-full h-full object-cover"
                  onError={(event) => {
                    event.currentTarget.style.display = "none";
                  }}
                />
                <div className="absolute inset-0 bg-black/0 group-hover:bg-black/50 transition-colors flex items-center justify-center">
                  <div className="opacity-0 group-hover:opacity-100 flex items-center gap-2 text-white text-sm font-medium transition-opacity">
                    <ImagePlus size={16} /> Change image
                  </div>
                </div>
              </>
            ) : (
              <div className="flex flex-col items-center justify-center h-full gap-2">
                <ImagePlus size={24} className="text-[var(--mw-text-dim)]" />
                <span className="text-xs text-[var(--mw-text-dim)]">Click to set cover image</span>
              </div>
            )}
          </button>
          {coverPath && (
            <span className="text-xs text-mw-accent-text">✓ New image selected — will be saved on Save</span>
          )}
        </div>

        <Input label="Name" value={name} onChange={(event) => setName(event.target.value)} />

        <div className="flex flex-col gap-1">
          <label className={labelClasses} htmlFor="edit-model-description">
            Description
          </label>
          <textarea
            id="edit-model-description"
            rows={2}
            className="input-field resize-none"
            value={description}
            onChange={(event) => setDescription(event.target.value)}
          />
        </div>

        <div className="flex flex-col gap-1">
          <span className={labelClasses}>Category</span>
          <CategoryPicker value={makerCategory} onChange={setMakerCategory} />
        </div>

        <div className="flex flex-col gap-1">
          <label className={labelClasses} htmlFor="edit-tag-input">
            Tags
          </label>
          <TagField
            id="edit-tag-input"
            tags={chips.map((chip) => chip.name)}
            text={tagText}
            onTextChange={setTagText}
            onCommit={commitTagText}
            onRemove={(index) => updateChips(chips.filter((_, i) => i !== index))}
            suggestions={suggestions.map((tag) => tag.name)}
            onSuggest={(index) => updateChips([...chips, suggestions[index]])}
          />
          {tagsLoad === "failed" && (
            <p role="alert" className="text-xs text-red-500">
              The tags could not be loaded; saving leaves this model&apos;s tags as they are.
            </p>
          )}
        </div>
        {failure && (
          <p ref={failureLine} role="alert" className="px-3 py-2 rounded-lg border border-red-500/60 bg-red-50 text-sm text-red-600 dark:bg-red-950/40 dark:text-red-400">
            {failure}
          </p>
        )}
      </div>
    </Modal>
  );
}
