import { useTranslation } from "react-i18next";
import { DialogHeader } from "./DialogHeader";
import { Modal } from "./Modal";
import { VirtualList } from "./lists/VirtualList";
import { failureLabel, type DeleteFailureReason } from "./format";

export interface IncompleteFile {
  path: string;
  reason: DeleteFailureReason;
}

interface IncompleteFilesDialogProps {
  open: boolean;
  files: readonly IncompleteFile[];
  onClose: () => void;
}

const ROW_ESTIMATE_PX = 44;

function Row({ file }: { file: IncompleteFile }) {
  const { t } = useTranslation();
  const label = failureLabel(t, file.reason);
  return (
    <>
      <span className="incomplete-table__path" title={file.path}>{file.path}</span>
      <span className={`tag ${label.rebootPending ? "tag--blue" : "tag--amber"}`} title={label.long}>
        {label.short}
      </span>
    </>
  );
}

/** Every file of a delete result that was not removed at once; rows drawn virtually. */
export function IncompleteFilesDialog({ open, files, onClose }: IncompleteFilesDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal open={open} onClose={onClose} className="incomplete-dialog" labelledBy="incomplete-dialog-title">
      <DialogHeader
        titleId="incomplete-dialog-title"
        title={t("common:incomplete.title")}
        subtitle={t("common:incomplete.subtitle", { count: files.length })}
        onClose={onClose}
      />
      <div className="incomplete-table">
        <div className="incomplete-table__head">
          <span>{t("common:incomplete.colPath")}</span>
          <span>{t("common:incomplete.colResult")}</span>
        </div>
        <VirtualList
          className="incomplete-table__scroll"
          rowClassName="incomplete-table__row"
          items={files}
          rowHeight={ROW_ESTIMATE_PX}
          measure
          renderRow={(file) => <Row file={file} />}
        />
      </div>
      <div className="dialog-footer">
        <button type="button" className="button" onClick={onClose}>{t("common:close")}</button>
      </div>
    </Modal>
  );
}
