import type { SyntheticEvent } from "react";
import { ImagePlus, X } from "lucide-react";
import { assetUrl } from "../../lib/assetUrl";
import { CheckedImage } from "../CheckedImage";
import { CategoryPicker } from "../CategoryPicker";
import { classNames } from "../../lib/classNames";
import { TagField, type TagFieldProps } from "../TagField";
import { characterCount, fileNameOf, MODEL_NAME_LIMIT } from "./importFiles";

export interface ModelInfoStepProps {
  coverPath: string | null;
  picturePaths: readonly string[];
  modelName: string;
  makerCategory: string;
  tags: Omit<TagFieldProps, "id">;
  disabled: boolean;
  onPickCover: () => void;
  onAddPictures: () => void;
  onRemovePicture: (index: number) => void;
  onModelName: (text: string) => void;
  onMakerCategory: (value: string) => void;
}

const hideBrokenImage = (event: SyntheticEvent<HTMLImageElement>) => {
  event.currentTarget.style.display = "none";
};

const slotClasses =
  "relative flex flex-col items-center justify-center gap-1 rounded-xl border-2 border-dashed border-mw-border-sub bg-mw-elevated text-mw-text-faint overflow-hidden hover:border-mw-accent/50 disabled:cursor-not-allowed";

function Caption({ children, required }: { children: string; required?: boolean }) {
  return (
    <span className="block text-xs text-mw-text-faint mb-1.5">
      {required && <span className="text-red-500">* </span>}
      {children}
    </span>
  );
}

export function ModelInfoStep(props: ModelInfoStepProps) {
  const { coverPath, picturePaths, modelName, makerCategory, disabled } = props;
  return (
    <div className="space-y-5">
      <div>
        <h3 className="text-sm font-semibold text-mw-text">Model Pictures</h3>
        <p className="text-xs text-mw-text-dim">jpg/gif/png. Please use real print photos.</p>
      </div>

      <div className="flex gap-4">
        <div>
          <p className="text-xs text-mw-text-faint mb-1.5">Web/App cover 4:3</p>
          <button
            type="button"
            aria-label="Web/App cover 4:3"
            disabled={disabled}
            onClick={props.onPickCover}
            className={classNames(slotClasses, "group w-36 h-28")}
          >
            {coverPath ? (
              <>
                <CheckedImage
                  key={coverPath}
                  src={assetUrl(coverPath)}
                  alt="cover"
                  onError={hideBrokenImage}
                  className="absolute inset-0 w-full h-full object-cover"
                />
                <span className="absolute inset-0 flex items-center justify-center p-2 bg-black/0 group-hover:bg-black/40 transition-colors">
                  <span className="text-xs text-white opacity-0 group-hover:opacity-100 truncate">
                    {fileNameOf(coverPath)}
                  </span>
                </span>
              </>
            ) : (
              <>
                <ImagePlus size={20} />
                <span className="text-xs">4:3</span>
              </>
            )}
          </button>
        </div>
        <div>
          <p className="text-xs text-mw-text-faint mb-1.5">App cover 3:4</p>
          <button
            type="button"
            aria-label="App cover 3:4"
            disabled={disabled}
            onClick={props.onPickCover}
            className={classNames(slotClasses, "w-28 h-36")}
          >
            <ImagePlus size={20} />
            <span className="text-xs">3:4</span>
          </button>
        </div>
      </div>

      <div>
        <p className="text-sm text-mw-text-muted mb-2">Model Pictures ({picturePaths.length} / 16)</p>
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            disabled={disabled}
            onClick={props.onAddPictures}
            className="w-20 h-20 flex flex-col items-center justify-center rounded-xl border-2 border-dashed border-mw-border-sub bg-mw-elevated hover:border-mw-accent/50 disabled:cursor-not-allowed"
          >
            <span className="text-2xl leading-none text-mw-accent-text">+</span>
            <span className="text-[10px] text-mw-text-faint">Add Photo</span>
          </button>
          {picturePaths.map((path, index) => (
            <div
              key={`${index}-${path}`}
              data-testid="picture-tile"
              className="group relative w-20 h-20 rounded-xl overflow-hidden bg-mw-elevated"
            >
              <CheckedImage src={assetUrl(path)} alt="" onError={hideBrokenImage} className="w-full h-full object-cover" />
              <button
                type="button"
                aria-label={`Remove picture ${fileNameOf(path)}`}
                disabled={disabled}
                onClick={() => props.onRemovePicture(index)}
                className="absolute top-1 right-1 p-1 rounded-full bg-black/70 text-white opacity-0 group-hover:opacity-100 focus:opacity-100"
              >
                <X size={10} />
              </button>
            </div>
          ))}
        </div>
      </div>

      <div className="space-y-4">
        <h3 className="text-sm font-semibold text-mw-text">Model Information</h3>
        <div>
          <label htmlFor="model-name-wizard">
            <Caption>Model Name</Caption>
          </label>
          <div className="relative">
            <input
              id="model-name-wizard"
              value={modelName}
              disabled={disabled}
              placeholder="Enter model name…"
              onChange={(event) => props.onModelName(event.target.value)}
              className="w-full px-4 py-2.5 pr-16 rounded-xl border border-mw-border-sub bg-mw-elevated text-sm text-mw-text placeholder:text-mw-text-dim outline-none focus:border-mw-accent disabled:cursor-not-allowed"
            />
            <span
              data-testid="model-name-counter"
              className="absolute right-3 top-1/2 -translate-y-1/2 text-xs text-mw-accent-text"
            >
              {characterCount(modelName)}/{MODEL_NAME_LIMIT}
            </span>
          </div>
        </div>
        <div>
          <Caption required>Category</Caption>
          <CategoryPicker value={makerCategory} disabled={disabled} onChange={props.onMakerCategory} />
        </div>
        <div>
          <label htmlFor="tag-input-wizard">
            <Caption>{`Tags (${props.tags.tags.length} / 50)`}</Caption>
          </label>
          <TagField id="tag-input-wizard" {...props.tags} />
        </div>
      </div>
    </div>
  );
}
