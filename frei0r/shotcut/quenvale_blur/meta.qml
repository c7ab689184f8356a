import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Quenvale Blur")
    keywords: qsTr('melt dissolve flow organic', 'search keywords for the Quenvale Blur video filter') + ' blur quenvale'
    objectName: 'quenvale_blur'
    mlt_service: "frei0r.quenvale_blur"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: false
        allowAnimateOut: false
        simpleProperties: []
        parameters: [
            Parameter {
                name: qsTr('Center X')
                property: 'Center horizontal'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Center Y')
                property: 'Center vertical'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Amount')
                property: 'Amount'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Radius')
                property: 'Radius'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Falloff')
                property: 'Falloff'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Aspect')
                property: 'Aspect'
                isCurve: true
                minimum: 0.025
                maximum: 1
            },
            Parameter {
                name: qsTr('Rotation')
                property: 'Rotation'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Preserve')
                property: 'Preserve'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Detail')
                property: 'Detail'
                isCurve: true
                minimum: 0.0625
                maximum: 1
            },
            Parameter {
                name: qsTr('Mix')
                property: 'Mix'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Flow strength')
                property: 'Flow/Strength'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Scale')
                property: 'Scale'
                isCurve: true
                minimum: 0.0010000000149011613
                maximum: 1
            },
            Parameter {
                name: qsTr('Complexity')
                property: 'Complexity'
                isCurve: true
                minimum: 0.125
                maximum: 1
            },
            Parameter {
                name: qsTr('Evolution')
                property: 'Evolution'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Speed')
                property: 'Speed'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Seed')
                property: 'Seed'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Scatter')
                property: 'Scatter'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Diffusion')
                property: 'Diffusion'
                isCurve: true
                minimum: 0.00390625
                maximum: 1
            },
            Parameter {
                name: qsTr('Fade')
                property: 'Fade'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Wind strength')
                property: 'Wind/Strength'
                isCurve: true
                minimum: 0
                maximum: 1
            },
            Parameter {
                name: qsTr('Wind direction')
                property: 'Direction'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
